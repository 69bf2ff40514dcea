#pragma once
// Puts the prose styling on a QTextDocument as layout formats: nothing it does
// reaches the document's contents or its undo stack. The block state carries
// the fence bit and the "content seen" bit, so Qt restyles the blocks after an
// edit only while their state changes (typing a fence restyles down to where
// the state settles, never the whole text per keystroke).

#include "editor/prose/prosepresenter.h"

#include <QHash>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextLayout>

namespace editor {

class SpellChecker;

class ProseHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit ProseHighlighter(QTextDocument *document);
    ~ProseHighlighter() override;

    // The styled lines of a block as last highlighted (for the layout and the
    // fold layer), or the block styled now when it was never highlighted.
    ProsePresenter::StyledBlock styledBlock(const QTextBlock &block) const;
    // Underlines the words checker calls misspelt (none: no checking), and
    // restyles the whole text when that changes.
    void setSpellChecker(SpellChecker *checker);
    SpellChecker *spellChecker() const { return m_spellChecker; }

    // Blocks highlighted since the last reset: what an edit cost.
    int highlightedBlocks() const { return m_highlighted; }
    void resetHighlightedBlocks() { m_highlighted = 0; }

protected:
    void highlightBlock(const QString &text) override;

private:
    const QTextCharFormat &formatOf(const ProsePresenter::Look &look);
    // Where in the block being highlighted its looks may differ from those
    // last laid out: the edit, or an earlier format that changed with it.
    int firstChangeIn(const QTextBlock &block) const;
    // The same, from the looks set on the block as runs.
    int firstChangeInRuns(const QList<QTextLayout::FormatRange> &old, int edit) const;
    // Up to where the block's text or looks may differ from those last laid
    // out; what follows is unchanged, moved by the edit. -1 for its end.
    int lastChangeIn(const QTextBlock &block) const;
    // Whether any word was underlined.
    bool underlineMisspellings(const QString &text, const ProsePresenter::StyledBlock &styled);

    QHash<quint32, QTextCharFormat> m_formats;
    // The looks set on the block being highlighted, in order; exact when
    // nothing else set a look over them (a misspelling's underline).
    struct SetRun {
        int start = 0;
        int end = 0;
        QTextCharFormat format;
    };
    QList<SetRun> m_setRuns;
    bool m_setRunsExact = false;
    int m_highlighted = 0;
    // The last edit, heard before the highlighting it causes; -1 once done,
    // so a restyle without an edit compares nothing.
    int m_editAt = -1;
    int m_editAdded = 0;
    int m_editRemoved = 0;
    QMetaObject::Connection m_editWatch;
    QMetaObject::Connection m_editDone;
    SpellChecker *m_spellChecker = nullptr;
};

} // namespace editor

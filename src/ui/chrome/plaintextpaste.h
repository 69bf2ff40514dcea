#pragma once
// The one way text comes into an editable text field by a paste or a drop:
// as plain text, never rich, and nothing at all from data that holds no
// text. Qt's own reading of a clipboard that holds no data (on X11, one
// whose owner has quit, or none yet at the start of a session) ends the
// process, so every text field of ours takes its pastes here.

#include <QMimeData>
#include <QPlainTextEdit>
#include <QString>
#include <QTextEdit>

namespace ui::chrome {

// Whether source brings text a field can take; false for no data at all.
bool bringsText(const QMimeData *source);

template<class Edit>
class PlainTextPaste : public Edit {
public:
    using Edit::Edit;

protected:
    // The pasted text as the field holds it (its line ends, say); as it
    // comes by default.
    virtual QString fittedPaste(QString text) const { return text; }
    // Puts the fitted text in at the caret, over the selection; a field that
    // holds only part of its text at a time puts it into the whole.
    virtual void insertPaste(const QString &text) { this->textCursor().insertText(text); }

    bool canInsertFromMimeData(const QMimeData *source) const override { return bringsText(source); }
    void insertFromMimeData(const QMimeData *source) override
    {
        if (!bringsText(source))
            return;
        if (const QString text = source->text(); !text.isEmpty())
            insertPaste(fittedPaste(text));
    }
};

using TextField = PlainTextPaste<QTextEdit>;
using PlainTextField = PlainTextPaste<QPlainTextEdit>;

} // namespace ui::chrome

#pragma once
// How the prose text view's edits reach their owner. With a session, each
// edit is handed over as the change it made, so a keystroke costs the change
// and not a copy of the whole text; the session's text stays the view's,
// edit by edit. Without one (a draft), the whole text is kept. Either way a
// change notice that leaves the characters as they were (a restyle) is told
// from an edit.

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace model {
class EditorSession;
}

namespace ui::editor {

class ProseListTextView;

class TextHandOver {
public:
    explicit TextHandOver(ProseListTextView &view);
    ~TextHandOver();
    TextHandOver(const TextHandOver &) = delete;
    TextHandOver &operator=(const TextHandOver &) = delete;

    // After the view's text was put in from code, for session (none for a
    // draft): the edits that follow are handed over from there.
    void loaded(model::EditorSession *session);
    // After a change notice of the view: hands the edit to session (none
    // for a draft); false when the text is as it was.
    bool handOver(model::EditorSession *session);
    // The text as last handed over: the session's, or the draft's.
    const QString &text() const;

private:
    // Watches session's text for another editor's changes.
    void follow(model::EditorSession *session);
    // Until it hands over its whole text, the view tells its edits by its
    // own text: the session's text is another editor's now.
    void leaveStep();
    // Hands the whole text of the view over.
    bool handOverWhole(model::EditorSession *session);

    ProseListTextView &m_view;
    // The session whose text equals the view's, at that text's revision.
    QPointer<model::EditorSession> m_session;
    std::optional<quint64> m_inStepAt;
    // Out of step, or without a session: the view's text as last handed.
    QString m_known;
    bool m_handing = false;
    QMetaObject::Connection m_watch;
    QMetaObject::Connection m_gone;
};

} // namespace ui::editor

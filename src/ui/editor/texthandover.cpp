#include "ui/editor/texthandover.h"

#include "model/editorsession.h"
#include "ui/editor/proselisttextview.h"

#include <QTextDocument>

namespace ui::editor {

TextHandOver::TextHandOver(ProseListTextView &view) : m_view(view) {}

TextHandOver::~TextHandOver()
{
    QObject::disconnect(m_watch);
    QObject::disconnect(m_gone);
}

void TextHandOver::follow(model::EditorSession *session)
{
    if (session == m_session && m_watch)
        return;
    QObject::disconnect(m_watch);
    QObject::disconnect(m_gone);
    m_session = session;
    if (session) {
        m_watch = QObject::connect(session, &model::EditorSession::textChanged, [this] {
            if (!m_handing)
                leaveStep();
        });
        // A session that goes takes its text along: the view's is kept.
        m_gone = QObject::connect(session, &QObject::destroyed, [this] { leaveStep(); });
    }
}

void TextHandOver::loaded(model::EditorSession *session)
{
    follow(session);
    m_inStepAt.reset();
    m_known = m_view.rawText();
    // A text the view cannot hold as it is (a lone CR is a line end there)
    // is taken whole at the first edit.
    if (session && m_known == session->text()) {
        m_inStepAt = session->textRevision();
        m_known = QString();
    }
}

void TextHandOver::leaveStep()
{
    if (!m_inStepAt)
        return;
    m_inStepAt.reset();
    m_known = m_view.rawText();
}

bool TextHandOver::handOver(model::EditorSession *session)
{
    const std::optional<ProseListTextView::TextChange> change = m_view.takeChange();
    if (m_inStepAt && (!session || session != m_session)) {
        // The text last handed over is the one the session left holds.
        m_known = m_session ? m_session->text() : QString();
        m_inStepAt.reset();
    }
    if (!m_inStepAt)
        return handOverWhole(session);
    if (!change)
        return false;
    const quint64 base = *m_inStepAt;
    m_handing = true;
    const bool taken = session->textDidChange(base, change->position, change->removed, change->inserted);
    m_handing = false;
    if (taken && session->textSize() == m_view.document()->characterCount() - 1) {
        m_inStepAt = session->textRevision();
        Q_ASSERT(session->text() == m_view.rawText());
        return *m_inStepAt != base;
    }
    // The change did not fit: the view's whole text goes over, told from
    // the text the session held when it was the view's.
    m_known = taken ? QString() : session->text();
    m_inStepAt.reset();
    return handOverWhole(session);
}

bool TextHandOver::handOverWhole(model::EditorSession *session)
{
    const QString text = m_view.rawText();
    if (text == m_known)
        return false;
    if (!session) {
        m_known = text;
        return true;
    }
    m_handing = true;
    session->textDidChange(text);
    m_handing = false;
    follow(session);
    m_inStepAt = session->textRevision();
    m_known = QString();
    return true;
}

const QString &TextHandOver::text() const
{
    return m_inStepAt && m_session ? m_session->text() : m_known;
}

} // namespace ui::editor

#pragma once
// The way from a drop on the window to the live prose text view. The prose
// editor registers its text view while it is on screen and takes it back
// when it leaves the screen; the root state hands it the files that are not
// a Markdown file to open, and refuses them when no text view is there.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

namespace editor {

// What the prose text view offers to drops routed from outside.
class ProseDropTarget {
public:
    virtual ~ProseDropTarget() = default;
    // Takes the dropped files; false when it refused them (it shows why).
    virtual bool ingestDrop(const QList<QUrl> &urls) = 0;
};

class ProseDropBridge {
public:
    // A weak reference: a text view that goes away is simply gone.
    template<typename View>
    void setTextView(View *view)
    {
        m_view = view;
        m_target = view;
    }
    // Lets go of view, unless another text view has taken its place.
    void clearTextView(const QObject *view)
    {
        if (m_view != view)
            return;
        m_view = nullptr;
        m_target = nullptr;
    }
    // The live text view's drop target; null when none is on screen.
    ProseDropTarget *textView() const { return m_view ? m_target : nullptr; }

private:
    QPointer<QObject> m_view;
    ProseDropTarget *m_target = nullptr;
};

} // namespace editor

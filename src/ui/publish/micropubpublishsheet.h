#pragma once
// The publish sheet: the open piece sent to Micro.blog as a draft, then
// published, with the app token taken once. A thin view over
// PublishSheetState, which does the work; closing the sheet stops nothing
// that is under way.

#include "publish/publishsheetstate.h"
#include "ui/chrome/sheet.h"

#include <QUrl>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ui::chrome {
class BusyIndicator;
}

namespace ui::publish {

class MicropubPublishSheet : public chrome::Sheet {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kInset = 16;

    // Reads the recorded draft URL and looks for the stored token at once.
    MicropubPublishSheet(model::PostsModel &posts, ::publish::Micropub::SecretStore &store,
                         ::publish::Micropub::Client client, QWidget *parent = nullptr);

    // Opens the draft's link; the desktop's opener unless a test stands in.
    std::function<void(const QUrl &url)> openUrl;

    ::publish::PublishSheetState &state() { return *m_state; }
    QLineEdit *tokenField() const { return m_tokenField; }
    QLabel *tokenHint() const { return m_tokenHint; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *draftCaption() const { return m_caption; }
    QLabel *draftLink() const { return m_link; }
    QLabel *refusalLabel() const { return m_refusal; }
    QLabel *noteLabel() const { return m_note; }
    chrome::BusyIndicator *progress() const { return m_progress; }
    QPushButton *publishButton() const { return m_publish; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *doneButton() const { return m_done; }

private:
    void refresh();

    ::publish::PublishSheetState *m_state;
    QLabel *m_title;
    QLineEdit *m_tokenField;
    QLabel *m_tokenHint;
    chrome::BusyIndicator *m_progress;
    QWidget *m_draftBlock;
    QLabel *m_caption;
    QLabel *m_link;
    QLabel *m_refusal;
    QLabel *m_note;
    QPushButton *m_publish;
    QPushButton *m_send;
    QPushButton *m_done;
};

} // namespace ui::publish

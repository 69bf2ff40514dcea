#pragma once
// The sheet that turns a mentor reply into a new piece: the draft, seeded by
// the presenter, edited in place, and Create Post, which hands it to the
// presenter's create action. A refusal shows in orange under the draft and
// the sheet stays, the draft as typed.

#include "ui/chrome/heldpart.h"
#include "ui/chrome/sheet.h"

#include <functional>
#include <optional>

class QPushButton;

namespace ui::mentor {

class NewPostFromSessionSheet : public chrome::Sheet {
    Q_OBJECT
public:
    // Answers none once the piece is made, else the words to show.
    using Create = std::function<std::optional<QString>()>;
    using DraftEdited = std::function<void(const QString &draft)>;

    NewPostFromSessionSheet(const QString &draft, DraftEdited draftEdited, Create create, QWidget *parent = nullptr);

    QString draft() const;
    void setDraft(const QString &draft); // what typing does
    // Create Post: only while the draft holds more than white space.
    void createPost();
    // The last refusal, empty before one.
    QString createError() const { return refusal(); }

    chrome::HeldPlainTextField *editor() const { return m_editor; }
    QPushButton *createButton() const { return m_create; }

private:
    // Create Post held while text, the draft, is only white space.
    void updateCreate(const QString &text);

    DraftEdited m_draftEdited;
    Create m_createAction;
    chrome::HeldPlainTextField *m_editor;
    QPushButton *m_create;
};

} // namespace ui::mentor

#pragma once

#include "library/post.h"
#include "ui/chrome/sheet.h"

#include <QStringList>
#include <functional>

class QButtonGroup;
class QPushButton;

namespace ui::library {

class MoveToProjectSheet : public chrome::Sheet {
    Q_OBJECT
public:
    using Move = std::function<void(const QString &project)>;

    MoveToProjectSheet(const ::library::Post &post, const QStringList &projects, Move move, QWidget *parent = nullptr);

    const ::library::Post &post() const { return m_post; }
    const QString &target() const { return m_target; }
    // Chooses project as the radio buttons do.
    void choose(const QString &project);
    // Calls move with the chosen project and closes.
    void confirm();

    QStringList offeredProjects() const;
    // The name of the checked radio button, empty when none is.
    QString checkedProject() const;
    QPushButton *moveButton() const { return m_move; }

private:
    void updateMoveButton();

    ::library::Post m_post;
    Move m_action;
    QString m_target;
    QButtonGroup *m_choices;
    QPushButton *m_move;
};

} // namespace ui::library

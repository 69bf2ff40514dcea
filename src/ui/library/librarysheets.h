#pragma once
// The two sheets a library action asks its one value with: the new title of
// a piece, and the project a piece moves into. Each calls the action it is
// given and closes; the action reports its own failures.

#include "library/post.h"
#include "ui/chrome/sheet.h"

#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace ui::library {

// Opens sheet for post, one sheet of a kind at a time: the one up in slot is
// closed first. held keeps the piece the sheet was opened for, as it was then,
// until the sheet closes. owner outlives the sheet's connection.
template<typename Sheet>
void presentSheet(QObject *owner, Sheet *sheet, QPointer<Sheet> &slot, std::optional<::library::Post> &held,
                  const ::library::Post &post)
{
    if (slot)
        slot->reject();
    held = post;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(sheet, &QDialog::finished, owner, [sheet, &slot, &held] {
        if (slot == sheet) {
            held.reset();
            slot = nullptr;
        }
    });
    slot = sheet;
    sheet->open();
}

} // namespace ui::library

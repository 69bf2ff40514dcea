#pragma once
// The two questions a fix card asks before it changes anything: the apply
// sheet shows the anchored span and its replacement, the promote sheet the
// card as it will be remembered. Each holds its own copy of the card, hands
// it to the library model, shows a refusal in orange and stays for another
// try, and closes itself once the card has left the open piece's cards.

#include "model/postsmodel.h"
#include "ui/chrome/sheet.h"

#include <QColor>
#include <QFont>
#include <QFrame>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ui::review {

// The text styles of the fix-cards window.
QFont headlineFont();
QFont calloutFont(QFont::Weight weight = QFont::Normal);
QFont monoFont(int pixelSize);
QColor orange();
// The faint fill of the rows and blocks of the fix-cards window.
QColor blockFill();

} // namespace ui::review

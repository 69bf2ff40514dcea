#include "panestandins.h"

#include "ui/chrome/palette.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/workspacechrome.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace testsupport {

using ui::chrome::Palette;
using ui::chrome::Typeface;

QWidget *mentorStandIn()
{
    auto *place = new QWidget;
    ui::chrome::fillBackground(place, Palette::canvas());
    auto *layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ui::chrome::PaneHeader(u"Mentor"_s, 14, std::nullopt, nullptr));
    auto *note = ui::chrome::plainLabel(u"The mentor joins the writer here."_s, Typeface::font(QFont().family(), 13),
                                        Palette::inkMuted());
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    layout->addWidget(note, 1);
    return place;
}

QDialog *publishStandIn(QWidget *parent)
{
    auto *sheet = new QDialog(parent);
    sheet->setWindowTitle(u"Publish"_s);
    sheet->setFixedWidth(360);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto *heading = new QLabel(u"Publish"_s);
    heading->setFont(ui::chrome::sheetTitleFont());
    layout->addWidget(heading);
    auto *note = ui::chrome::plainLabel(u"Publishing to the blog is not set up yet."_s,
                                        Typeface::font(QFont().family(), 13), Palette::inkMuted());
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *close = new QPushButton(u"Close"_s);
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
    return sheet;
}

} // namespace testsupport

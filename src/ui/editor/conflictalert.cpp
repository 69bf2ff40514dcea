#include "ui/editor/conflictalert.h"

#include "ui/chrome/borderedsecondarybuttonstyle.h"
#include "ui/chrome/motion.h"
#include "ui/chrome/palette.h"
#include "ui/chrome/paneheader.h"
#include "ui/chrome/workspacechrome.h"
#include "ui/editor/posteditorview_p.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace ui::editor {

using namespace Qt::StringLiterals;

// --- ConflictAlert ------------------------------------------------------------

ConflictAlert::ConflictAlert(const QString &message, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(u"File on Disk changed"_s);
    setAccessibleName(u"File on Disk changed"_s);
    setAccessibleDescription(message);
    // Showing it moves no keyboard: the writer may be in mid-word.
    setFocusPolicy(Qt::NoFocus);
    QPalette paper = palette();
    paper.setColor(QPalette::Window, chrome::Palette::canvas());
    paper.setColor(QPalette::WindowText, chrome::Palette::ink());
    setPalette(paper);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20 + kShadow, 18 + kShadow / 2, 20 + kShadow, 16 + kShadow * 3 / 2);
    column->setSpacing(10);
    auto *title = new QLabel(u"File on Disk changed"_s, this);
    title->setFont(chrome::Typeface::font(chrome::Typeface::serif(), 15, QFont::DemiBold));
    auto *text = new QLabel(message, this);
    text->setWordWrap(true);
    text->setFont(chrome::Typeface::font(chrome::Typeface::serif(), 13));
    column->addWidget(title);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_keepLocal = new QPushButton(u"Keep Local"_s, this);
    m_reload = new QPushButton(u"Reload"_s, this);
    for (QPushButton *button : {m_keepLocal, m_reload}) {
        chrome::BorderedSecondaryButtonStyle::apply(button, 28);
        // A key typed into the text never presses one: no default, and the
        // keyboard comes only by a click or Tab.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(button);
    }
    column->addLayout(row);
    connect(m_reload, &QPushButton::clicked, this, [this] {
        if (m_finished)
            return;
        emit reloadChosen();
        finish();
    });
    connect(m_keepLocal, &QPushButton::clicked, this, [this] {
        if (m_finished)
            return;
        emit keepLocalChosen();
        finish();
    });
}

void ConflictAlert::finish()
{
    if (std::exchange(m_finished, true))
        return;
    const bool hadKeyboard = isAncestorOf(QApplication::focusWidget());
    hide();
    emit finished(hadKeyboard);
}

void ConflictAlert::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ConflictAlert::paintEvent(QPaintEvent *)
{
    // A card lifted off the page: its fill, a hairline edge, a soft shadow.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow / 2.0, -kShadow, -kShadow * 1.5);
    for (int i = kShadow; i > 0; --i) {
        QPainterPath halo;
        halo.addRoundedRect(card.adjusted(-i, -i / 2.0, i, i * 1.5), 10 + i, 10 + i);
        painter.fillPath(halo, chrome::Palette::faded(chrome::Palette::ink(), 0.012));
    }
    QPainterPath path;
    path.addRoundedRect(card, 10, 10);
    painter.fillPath(path, chrome::Palette::canvas());
    painter.setPen(QPen(chrome::Palette::rule(), 1));
    painter.drawPath(path);
}

} // namespace ui::editor

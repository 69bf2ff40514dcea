/*
 * Shows a two-choice control on a rounded panel, with one checkable button per ZaiKeyType case in
 * allCases order. A press calls the public choose callback, which sets the model's key type unless
 * it has been replaced. The buttons never check themselves. refresh reads the model on each
 * zaiKeyTypeChanged and checks the button that matches, so a press only shows as selected once the
 * model reports it. m_buttons is filled in allCases order, and button() depends on that to map a
 * type to its index.
 */
#include "ui/settings/keytypesegment.h"

#include "profiles/settingsmodel.h"
#include "ui/chrome/palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace ui::settings {

using chrome::Palette;

namespace {

// One choice of the segment: ink fill and canvas text when chosen, muted
// text on nothing otherwise.
class SegmentButton : public QAbstractButton {
public:
    explicit SegmentButton(const QString &text)
    {
        setText(text);
        setFont(defaultDesign(12));
        // Checked carries the "selected" state to accessibility; the model
        // decides it, never a click.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }

    // Pads the text by 10 px on each side and 4 px above and below. For example, a 100 px wide
    // label with a 15 px line height asks for 120 by 23.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 8};
    }

protected:
    // Left empty so a click never flips the checked state; only refresh sets it from the model.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath fill;
            // Inset by 1 px on each side, with corners of radius 6.
            fill.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
            painter.fillPath(fill, Palette::ink());
        }
        painter.setPen(isChecked() ? Palette::canvas() : Palette::inkMuted());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

} // namespace

KeyTypeSegment::KeyTypeSegment(std::shared_ptr<profiles::SettingsModel> model, QWidget *parent)
    : chrome::RoundedPanel(7, Palette::page(), Palette::rule(), parent), m_model(std::move(model))
{
    setAccessibleName(QStringLiteral("z.ai key type"));
    // Captures the raw pointer rather than the shared_ptr, so the stored callback adds no
    // ownership; m_model keeps the model alive for the segment's life.
    choose = [model = m_model.get()](profiles::ZaiKeyType type) { model->setZaiKeyType(type); };
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Every case other than standard is labelled "Coding plan".
    for (const profiles::ZaiKeyType type : profiles::ZaiKeyType::allCases()) {
        auto *button =
            new SegmentButton(type == profiles::ZaiKeyType::standard ? QStringLiteral("Standard (pay-as-you-go)")
                                                                     : QStringLiteral("Coding plan"));
        // choose is tested at press time because it is public and may be replaced or cleared after
        // construction.
        connect(button, &QAbstractButton::clicked, this, [this, type] {
            if (choose)
                choose(type);
        });
        row->addWidget(button);
        // The index in m_buttons equals the index in allCases, which button() relies on.
        m_buttons << button;
    }
    connect(m_model.get(), &profiles::SettingsModel::zaiKeyTypeChanged, this, &KeyTypeSegment::refresh);
    // Checks the current type at once, before any change signal arrives.
    refresh();
}

QAbstractButton *KeyTypeSegment::button(profiles::ZaiKeyType type) const
{
    // QList::value answers nullptr for an index out of range, including the -1 that indexOf
    // returns for a type not in allCases.
    return m_buttons.value(profiles::ZaiKeyType::allCases().indexOf(type));
}

void KeyTypeSegment::refresh()
{
    for (const profiles::ZaiKeyType type : profiles::ZaiKeyType::allCases())
        button(type)->setChecked(type == m_model->zaiKeyType());
}

} // namespace ui::settings

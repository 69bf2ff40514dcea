#pragma once
// How the motion helpers and AnimatedValue find the one animation of a
// property.

#include <QPropertyAnimation>

namespace ui::chrome::Motion {

inline QString animationName(const QByteArray &property)
{
    return QStringLiteral("motion:") + QString::fromLatin1(property);
}

inline QPropertyAnimation *findAnimation(QObject *target, const QByteArray &property)
{
    return target->findChild<QPropertyAnimation *>(animationName(property), Qt::FindDirectChildrenOnly);
}

// One animation per animated property, kept for the target's life so a
// retarget reuses it.
inline QPropertyAnimation *animationFor(QObject *target, const QByteArray &property)
{
    if (auto *existing = findAnimation(target, property))
        return existing;
    auto *animation = new QPropertyAnimation(target, property, target);
    animation->setObjectName(animationName(property));
    return animation;
}

} // namespace ui::chrome::Motion

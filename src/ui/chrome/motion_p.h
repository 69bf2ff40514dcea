#pragma once
// How the motion helpers and AnimatedValue find the one animation of a
// property.

#include <QPropertyAnimation>

namespace ui::chrome::Motion {

// An animation's name: this prefix, then the property's.
inline constexpr QLatin1StringView kAnimationPrefix("motion:");

inline QString animationName(const QByteArray &property)
{
    return kAnimationPrefix + QString::fromLatin1(property);
}

// Asked at every keystroke of a scrolling text view: compares the names in
// place instead of building the name asked for.
inline QPropertyAnimation *findAnimation(QObject *target, const QByteArray &property)
{
    const QLatin1StringView prefix = kAnimationPrefix;
    for (QObject *child : target->children()) {
        auto *animation = qobject_cast<QPropertyAnimation *>(child);
        if (!animation)
            continue;
        const QString name = animation->objectName();
        if (name.size() == prefix.size() + property.size() && name.startsWith(prefix)
            && QStringView(name).sliced(prefix.size()) == QLatin1StringView(property))
            return animation;
    }
    return nullptr;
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

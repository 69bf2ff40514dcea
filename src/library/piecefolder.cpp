/*
 * Writes a piece folder's place to JSON and reads it back, with device, inode and birth time kept
 * as decimal text; also tells whether anything sits at research/ without following a link.
 */
#include "library/piecefolder.h"

#include "foundation/fs.h"

namespace library {

using namespace Qt::StringLiterals;

namespace {

QString numberText(qint64 n)
{
    return QString::number(n);
}

// Only a JSON string of decimal digits counts: "42" gives 42, while the number 42 gives none,
// since a non-string's text is empty.
std::optional<quint64> unsignedOf(const QJsonValue &value)
{
    bool ok = false;
    const quint64 n = value.toString().toULongLong(&ok);
    return value.isString() && ok ? std::optional<quint64>(n) : std::nullopt;
}

} // namespace

bool PieceFolder::hasResearch() const
{
    return foundation::fs::existsNoFollow(researchFolder());
}

QJsonObject PieceFolder::toJson() const
{
    QJsonObject object{{u"path"_s, m_path}};
    if (m_identity) {
        object.insert(u"device"_s, numberText(qint64(m_identity->device)));
        object.insert(u"inode"_s, numberText(qint64(m_identity->inode)));
        // birthNs is written only when the identity reports one, so reading back leaves it none.
        if (m_identity->birthNs)
            object.insert(u"birthNs"_s, numberText(*m_identity->birthNs));
    }
    return object;
}

std::optional<PieceFolder> PieceFolder::fromJson(const QJsonObject &object)
{
    const QJsonValue path = object.value(u"path"_s);
    if (!path.isString() || !path.toString().startsWith(u'/'))
        return std::nullopt;
    std::optional<Identity> identity;
    // The identity is read only when "inode" is there; "device" must then parse too, or the whole
    // place is none.
    if (object.contains(u"inode"_s)) {
        const std::optional<quint64> device = unsignedOf(object.value(u"device"_s));
        const std::optional<quint64> inode = unsignedOf(object.value(u"inode"_s));
        if (!device || !inode)
            return std::nullopt;
        identity = Identity{*device, *inode, std::nullopt};
        if (object.contains(u"birthNs"_s)) {
            bool ok = false;
            const qint64 birth = object.value(u"birthNs"_s).toString().toLongLong(&ok);
            if (!ok)
                return std::nullopt;
            identity->birthNs = birth;
        }
    }
    return PieceFolder(path.toString(), identity);
}

} // namespace library

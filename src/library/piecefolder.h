#pragma once
// A piece folder: its place (its path and, once it has been looked at, which
// folder it is) and where its parts lie in it: post.md, the cursor state,
// cards/, passes/ with the Pass snapshots, research/ and assets/. The one
// place that spells the layout out.

#include "foundation/fs.h"
#include "library/passkind.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <utility>

namespace library {

class PieceFolder {
public:
    static inline const QString postFileName = QStringLiteral("post.md");
    static inline const QString cursorStateFileName = QStringLiteral(".pennora-state.json");
    static inline const QString cardsName = QStringLiteral("cards");
    static inline const QString passesName = QStringLiteral("passes");
    static inline const QString researchName = QStringLiteral("research");
    static inline const QString assetsName = QStringLiteral("assets");

    using Identity = foundation::fs::FolderIdentity;

    // path: the folder itself, without a trailing slash. identity: which
    // folder it is, when known; none: whatever folder is at path.
    explicit PieceFolder(QString path, std::optional<Identity> identity = std::nullopt)
        : m_path(std::move(path)), m_identity(std::move(identity))
    {}
    // The folder at path, with the identity it has now (none when no folder
    // is there).
    static PieceFolder at(const QString &path) { return PieceFolder(path, foundation::fs::folderIdentity(path)); }
    // Whether a and b are one folder, wherever each was seen: both known,
    // the same device and inode, and the same birth time where both report
    // one. An unknown identity is no folder's. The one way this is asked;
    // == compares the places (path and identity) as values.
    static bool isSameFolder(const std::optional<Identity> &a, const std::optional<Identity> &b)
    {
        return a && b && foundation::fs::sameFolder(*a, *b);
    }
    // The folder of the post.md at postFile.
    static PieceFolder holding(const QString &postFile)
    {
        return PieceFolder(postFile.left(postFile.lastIndexOf(u'/')));
    }

    const QString &path() const { return m_path; }
    const std::optional<Identity> &identity() const { return m_identity; }
    // The folder held open for what is read and written in it: only while
    // the folder at path is this one (when the identity is known), never
    // through a link. Not open otherwise (OpenFolder::openError tells why).
    foundation::fs::OpenFolder open() const { return foundation::fs::OpenFolder(m_path, m_identity); }
    QString postFile() const { return part(postFileName); }
    QString cursorStateFile() const { return part(cursorStateFileName); }
    QString cardsFolder() const { return part(cardsName); }
    QString passesFolder() const { return part(passesName); }
    // passes/pass-1.md or passes/pass-2.md.
    QString passSnapshot(PassKind kind) const
    {
        return passesFolder() + (kind == PassKind::pass1 ? QStringLiteral("/pass-1.md") : QStringLiteral("/pass-2.md"));
    }
    QString researchFolder() const { return part(researchName); }
    QString assetsFolder() const { return part(assetsName); }

    // Whether anything is at research/, a link (even a broken one) included:
    // a Pass's instruction then names the folder.
    bool hasResearch() const;

    // The place as the application's own files keep it: "path", and, when
    // the identity is known, "device", "inode" and "birthNs" as decimal text
    // (a birth time in nanoseconds is past what a JSON number keeps exactly).
    QJsonObject toJson() const;
    // The place read back; none when "path" is no absolute path or the
    // identity's fields are not decimal text.
    static std::optional<PieceFolder> fromJson(const QJsonObject &object);

    bool operator==(const PieceFolder &) const = default;

private:
    QString part(const QString &name) const { return m_path + u'/' + name; }

    QString m_path;
    std::optional<Identity> m_identity;
};

} // namespace library

/*
 * Builds one synthetic Home per process, with 40 projects of 250 pieces and 8 archived projects,
 * lists every post.md under it as local-encoded bytes, and sums the sizes stat reports for those
 * files.
 */
#include "libraryhome.h"

#include "synthetichome.h"

#include <QDirIterator>
#include <QFile>

#include <memory>
#include <sys/stat.h>

namespace bench {

const LibraryHome &tenThousandPieceHome()
{
    // Destroyed at exit, so its folder goes with the process.
    static const std::unique_ptr<const LibraryHome> instance = [] {
        auto h = std::make_unique<LibraryHome>();
        h->path = h->dir.path() + "/Home";
        testsupport::SyntheticHomeOptions options;
        options.projects = 40;
        options.piecesPerProject = 250;
        options.archivedProjects = 8;
        options.minWords = 50;
        options.maxWords = 400;
        testsupport::generateSyntheticHome(h->path, options);
        // Collects post.md at any depth below the Home, in the iterator's order rather than
        // sorted.
        QDirIterator it(h->path, {QStringLiteral("post.md")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            h->postFiles.push_back(QFile::encodeName(it.next()));
        return h;
    }();
    return *instance;
}

qint64 statEveryPostFile(const LibraryHome &home)
{
    qint64 bytes = 0;
    for (const QByteArray &file : home.postFiles) {
        struct stat st {};
        // A file that stat cannot read adds nothing, so the loop keeps going over the rest.
        if (::stat(file.constData(), &st) == 0)
            bytes += st.st_size;
    }
    return bytes;
}

} // namespace bench

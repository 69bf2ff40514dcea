/*
 * Writes and reads a profile's model settings and provider keys for the engine. Model settings go
 * out as HermesConfigRail writes run against the engine binary, and are read back one key at a
 * time with the binary's config get command. Provider keys live in each profile folder's .env
 * file, which is merged line by line and replaced atomically under one process-wide mutex. Each
 * public method copies what it needs before handing the blocking file and process work to the
 * command pool. Write failures are thrown as WriteError.
 */
#include "profiles/hermessettingswriter.h"

#include "foundation/background.h"
#include "foundation/fs.h"
#include "foundation/processrunner.h"
#include "foundation/text.h"
#include "foundation/threadpools.h"

#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <memory>
#include <utility>

namespace profiles {

namespace {

const QString kProviderKey = QStringLiteral("model.provider");
const QString kModelKey = QStringLiteral("model.default");
const QString kEffortKey = QStringLiteral("model.reasoning_effort");
const QString kBaseURLKey = QStringLiteral("model.base_url");
// Each profile folder holds this file of VARIABLE=value lines.
const QString kKeyFileName = QStringLiteral(".env");

QString profileFolder(const QString &profileRoot, const QString &profile)
{
    return profileRoot + u'/' + profile;
}

// The base URL to write for an endpoint as typed or pasted: trimmed of white
// space and line ends (a pasted address often brings its line break along,
// and the engine would keep it in the address); none when nothing is left.
std::optional<QString> baseURLToWrite(const std::optional<QString> &endpoint)
{
    if (!endpoint)
        return std::nullopt;
    const QString trimmed = foundation::text::trimSpacesAndNewlines(*endpoint);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Every .env failure message names the profile and the reason, for example "couldn't write
// <profile>/.env: key file is a symbolic link".
[[noreturn]] void failWrite(const QString &profileName, const QString &reason)
{
    throw HermesSettingsWriter::WriteError(QStringLiteral("couldn't write %1/.env: %2").arg(profileName, reason));
}

} // namespace

HermesSettingsWriter::HermesSettingsWriter(std::optional<QString> hermesBinary, QString profileRoot)
    : hermesBinary(std::move(hermesBinary)), profileRoot(std::move(profileRoot))
{}

QString HermesSettingsWriter::envVariable(ModelProvider provider)
{
    switch (provider) {
    case ModelProvider::zai: return QStringLiteral("GLM_API_KEY");
    case ModelProvider::anthropic: return QStringLiteral("ANTHROPIC_API_KEY");
    case ModelProvider::openaiAPI: return QStringLiteral("OPENAI_API_KEY");
    case ModelProvider::nous: return QStringLiteral("NOUS_API_KEY");
    }
    Q_UNREACHABLE();
}

QCoro::Task<void> HermesSettingsWriter::writeModel(ProfileSurface surface, SurfaceModelConfig config,
                                                   std::optional<QString> baseURL)
{
    // Without an engine binary no setting can be written, so the call fails before any work
    // starts.
    if (!hermesBinary)
        throw WriteError(QString::fromUtf8(kNoEngineMessage));
    // Only copies cross into the task: the writer may be gone before it ends.
    const QString binary = *hermesBinary;
    const QString profile = surface.profileName();
    // The write list is built on the calling thread; only applying it runs in the background.
    const QList<HermesConfigRail::Write> writes = modelWrites(config, baseURL);
    QCoro::Task<void> writing = foundation::inBackground(
        foundation::commandPool(), [writes, profile, binary] { applyModelWrites(writes, profile, binary); });
    co_await writing;
}

QCoro::Task<void> HermesSettingsWriter::writeProviderKey(ModelProvider provider, ProviderKeyConfig keyConfig,
                                                         QList<ProfileSurface> surfaces)
{
    const QString variable = envVariable(provider);
    // Only z.ai carries an endpoint; for any other provider the endpoint is ignored. A blank
    // endpoint becomes none.
    const std::optional<QString> baseURL =
        provider == ModelProvider::zai ? baseURLToWrite(keyConfig.endpoint) : std::optional<QString>();
    // The binary is needed only for the base URL write. The key itself goes to .env files, so a
    // key with no endpoint is written even without an engine.
    if (baseURL && !hermesBinary)
        throw WriteError(QString::fromUtf8(kNoEngineMessage));
    const std::optional<QString> binary = hermesBinary;
    const QString root = profileRoot;
    const QString apiKey = keyConfig.apiKey;
    QCoro::Task<void> writing =
        foundation::inBackground(foundation::commandPool(), [variable, apiKey, baseURL, surfaces, binary, root] {
            applyProviderKey(variable, apiKey, baseURL, surfaces, binary, root);
        });
    co_await writing;
}

QCoro::Task<std::optional<SettingsWriting::StoredModel>> HermesSettingsWriter::readModel(ProfileSurface surface)
{
    // Nobody waits for a read once the application quits.
    if (!hermesBinary || foundation::quitBegun())
        co_return std::nullopt;
    const QString binary = *hermesBinary;
    const QString profile = surface.profileName();
    // The background lambda returns nothing, so the result travels back through this pointer,
    // which the lambda and the coroutine both hold.
    const auto stored = std::make_shared<std::optional<StoredModel>>();
    QCoro::Task<void> reading = foundation::inBackground(
        foundation::commandPool(), [stored, profile, binary] { *stored = readStoredModel(profile, binary); });
    co_await reading;
    co_return *stored;
}

QCoro::Task<std::optional<QString>> HermesSettingsWriter::readProviderKey(ModelProvider provider)
{
    const QString variable = envVariable(provider);
    const QString root = profileRoot;
    const auto key = std::make_shared<std::optional<QString>>();
    QCoro::Task<void> reading = foundation::inBackground(
        foundation::commandPool(), [key, variable, root] { *key = scanEnvFiles(variable, root); });
    co_await reading;
    co_return *key;
}

QList<HermesConfigRail::Write> HermesSettingsWriter::modelWrites(const SurfaceModelConfig &config,
                                                                 const std::optional<QString> &baseURL)
{
    using Write = HermesConfigRail::Write;
    // Provider and model are always set. Effort is set when present and unset otherwise, so an old
    // effort cannot linger. For example, anthropic with no effort yields: set provider, set model,
    // unset effort, unset base_url.
    QList<Write> writes{Write::set(kProviderKey, config.provider.rawValue()), Write::set(kModelKey, config.model)};
    writes << (config.effort ? Write::set(kEffortKey, config.effort->rawValue()) : Write::unset(kEffortKey));
    if (config.provider != ModelProvider::zai) {
        // A z.ai endpoint left behind would receive this provider's key.
        writes << Write::unset(kBaseURLKey);
    } else if (const std::optional<QString> url = baseURLToWrite(baseURL)) {
        // Blank means leave the profile's own.
        writes << Write::set(kBaseURLKey, *url);
    }
    return writes;
}

void HermesSettingsWriter::applyModelWrites(const QList<HermesConfigRail::Write> &writes, const QString &profile,
                                            const QString &hermesBinary)
{
    HermesConfigRail::apply(writes, profile, hermesBinary, kCommandTimeout);
}

void HermesSettingsWriter::applyProviderKey(const QString &variable, const QString &apiKey,
                                            const std::optional<QString> &baseURL,
                                            const QList<ProfileSurface> &surfaces,
                                            const std::optional<QString> &hermesBinary, const QString &profileRoot)
{
    // An empty key removes nothing: clearing the field keeps the stored key.
    if (!apiKey.isEmpty()) {
        // The key goes to every profile, not just the surfaces passed in. A failure on one profile
        // throws and leaves the later profiles unwritten.
        for (const ProfileSurface surface : ProfileSurface::allCases()) {
            const QString profile = surface.profileName();
            writeEnvValue(variable, apiKey, profileFolder(profileRoot, profile), profile);
        }
    }
    // The base URL is written only to the surfaces asked for, and only after the keys. Without a
    // URL or a binary the work ends here.
    if (!baseURL || !hermesBinary)
        return;
    for (const ProfileSurface surface : surfaces)
        applyModelWrites({HermesConfigRail::Write::set(kBaseURLKey, *baseURL)}, surface.profileName(), *hermesBinary);
}

std::optional<QString> HermesSettingsWriter::configGet(const QString &key, const QString &hermesBinary,
                                                       const QString &profile)
{
    // Nobody waits for a settings read once the application quits.
    const foundation::process::RunResult result =
        runConfigGet(key, hermesBinary, profile, foundation::process::AtQuit::end);
    // A nonzero exit and blank output both read as unset.
    if (result.status != 0)
        return std::nullopt;
    const QString value = foundation::text::trimSpacesAndNewlines(result.standardOutput);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

foundation::process::RunResult HermesSettingsWriter::runConfigGet(const QString &key, const QString &hermesBinary,
                                                                  const QString &profile,
                                                                  foundation::process::AtQuit atQuit)
{
    // The command runs as: binary -p <profile> config get <key>, with no standard input and the
    // shared command timeout.
    return foundation::process::run(
        {hermesBinary, QStringLiteral("-p"), profile, QStringLiteral("config"), QStringLiteral("get"), key},
        std::nullopt, kCommandTimeout, atQuit);
}

std::optional<SettingsWriting::StoredModel> HermesSettingsWriter::readStoredModel(const QString &profile,
                                                                                  const QString &hermesBinary)
{
    // Without a recognised provider the stored model is none, even if the other keys hold values.
    // A missing model falls back to kUnsetModel, and unknown effort text becomes none. A full read
    // runs four engine processes one after another.
    const std::optional<QString> providerText = configGet(kProviderKey, hermesBinary, profile);
    const std::optional<ModelProvider> provider =
        providerText ? ModelProvider::fromRawValue(*providerText) : std::nullopt;
    if (!provider)
        return std::nullopt;
    const std::optional<QString> model = configGet(kModelKey, hermesBinary, profile);
    const std::optional<QString> effortText = configGet(kEffortKey, hermesBinary, profile);
    const std::optional<ReasoningEffort> effort =
        effortText ? ReasoningEffort::fromRawValue(*effortText) : std::nullopt;
    const std::optional<QString> baseURL = configGet(kBaseURLKey, hermesBinary, profile);
    return StoredModel{SurfaceModelConfig{*provider, model.value_or(QString::fromUtf8(kUnsetModel)), effort}, baseURL};
}

std::optional<QString> HermesSettingsWriter::scanEnvFiles(const QString &variable, const QString &profileRoot)
{
    const QString prefix = variable + u'=';
    // Profiles are searched in allCases order and the first nonblank value wins. A missing or
    // unreadable .env is skipped.
    for (const ProfileSurface surface : ProfileSurface::allCases()) {
        QString text;
        try {
            text = foundation::fs::readUtf8File(profileFolder(profileRoot, surface.profileName()) + u'/' + kKeyFileName,
                                                foundation::fs::kDefaultReadCap);
        } catch (const foundation::fs::FileError &) {
            continue;
        }
        // A line ending in CR LF is read as ending in LF.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
            // Only a line that starts exactly with VARIABLE= matches; a line with spaces before
            // the name does not.
            if (!line.startsWith(prefix))
                continue;
            // Quotes stay: the engine reads the value as written.
            const QString value = foundation::text::trimSpaces(line.mid(prefix.size()));
            if (!value.isEmpty())
                return value;
        }
    }
    return std::nullopt;
}

void HermesSettingsWriter::writeEnvValue(const QString &variable, const QString &value, const QString &profileFolder,
                                         const QString &profileName)
{
    // A line break or NUL would split or cut the .env line, so such a value is refused before the
    // file is touched.
    if (value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(u'\0')))
        throw WriteError(variable + QStringLiteral(" value contains a line break — not written"));

    // This single mutex serialises every .env read, merge and write in the process, so two writers
    // on the same file cannot lose each other's line.
    const QMutexLocker locker(&envLock());
    const QString path = profileFolder + u'/' + kKeyFileName;
    // Writes never go through links, and replacing one would drop the user's
    // arrangement without a word.
    if (foundation::fs::isSymLink(path))
        failWrite(profileName, QStringLiteral("key file is a symbolic link"));
    QString text;
    try {
        text = foundation::fs::readUtf8File(path);
    } catch (const foundation::fs::FileError &error) {
        // Only a missing file counts as empty: one that cannot be read or is
        // not UTF-8 holds the user's other keys, and writing our one line
        // would replace them all.
        if (error.code() != ENOENT)
            failWrite(profileName, error.code() == EILSEQ ? QStringLiteral("key file is not UTF-8 text")
                                                          : foundation::fs::errorText(error.code()));
    }
    // The merge runs on the text read here. A missing file leaves the text empty, so the new file
    // holds only this one line.
    const QString merged = mergeEnvLine(text, variable, value);
    try {
        // Creates the profile folder, private, if it is missing.
        foundation::fs::makePath(profileFolder, foundation::fs::Privacy::Private);
        // Private from the temp file's creation: the key is never readable by
        // others, not even before the rename.
        foundation::fs::atomicWrite(path, merged.toUtf8(), foundation::fs::Privacy::Private);
    } catch (const foundation::fs::FileError &error) {
        failWrite(profileName, foundation::fs::errorText(error.code()));
    }
}

// Example: the text "A=1\nK=old\n" with K and new splits into A=1 and K=old, drops K=old and
// appends K=new, giving "A=1\nK=new\n". Empty text gives "K=new\n".
QString HermesSettingsWriter::mergeEnvLine(const QString &text, const QString &variable, const QString &value)
{
    const QString prefix = variable + u'=';
    QStringList lines;
    if (!text.isEmpty()) {
        lines = text.split(u'\n');
        // A final line feed ends the last line; it does not start another.
        if (lines.last().isEmpty())
            lines.removeLast();
    }
    // Every earlier line for the variable is dropped, duplicates included, and the new line goes
    // last. Other lines keep their order and content, stray CRs included, since the split is on LF
    // alone.
    lines.removeIf([&prefix](const QString &line) { return line.startsWith(prefix); });
    lines << prefix + value;
    return lines.join(u'\n') + u'\n';
}

QMutex &HermesSettingsWriter::envLock()
{
    // A function-local static, built on first use and shared by every writer in the process.
    static QMutex lock;
    return lock;
}

} // namespace profiles

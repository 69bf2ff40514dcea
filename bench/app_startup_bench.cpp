// The application's start-up: launch to the first shown main window of the
// real executable, against a bare Qt Widgets window launched the same way,
// whole process, side by side. The target: within 1.5 times the yardstick.
// The same window with one label is measured too, for what text alone costs.
// And the library's weight: a 10,000-piece Home against an empty one, within
// 1.2 times. Under an X server of its own (Xvfb), where the GL stack can
// load, the launch against the one-label window and the memory 6 s after.
// With an engine (the tests' stand-in), the main thread's CPU from launch to
// the mentor ready, against a launch without one until its check fails.

#include "libraryhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <regex>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const char *const kPennora = PENNORA_BINARY;
const char *const kBare = BARE_WINDOW_BINARY;
const char *const kBareText = BARE_TEXT_WINDOW_BINARY;
const char *const kStandInEngine = STANDIN_ENGINE_BINARY;
const char *const kPlainEditor = PLAIN_EDITOR_BINARY;

// A launched program, once it said the line awaited: the seconds it took
// (negative when the line never came), its process, still running, and the
// CPU its main thread had used by then, in milliseconds.
struct Shown {
    double seconds = -1;
    pid_t pid = 0;
    double mainThreadMs = -1;
};

// The CPU time a process's main thread has used, in milliseconds (-1 when
// unreadable): the scheduler's own count, finer than the tick.
double mainThreadCpuMs(pid_t pid)
{
    const std::string id = std::to_string(pid);
    std::ifstream schedstat("/proc/" + id + "/task/" + id + "/schedstat");
    long long nanoseconds = -1;
    if (!(schedstat >> nanoseconds))
        return -1;
    return double(nanoseconds) / 1e6;
}

void end(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// This process's environment without the variables of the names given.
std::vector<std::string> environmentWithout(std::initializer_list<const char *> names)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry(*e);
        if (std::none_of(names.begin(), names.end(), [&](const char *name) {
                return entry.size() > std::strlen(name) && entry.rfind(name, 0) == 0 && entry[std::strlen(name)] == '=';
            }))
            env.push_back(entry);
    }
    return env;
}

// A child whose standard output the caller reads from out (and closes).
struct Spawned {
    pid_t pid = 0;
    int out = -1;
};

// Spawns argv[0] (looked for on the PATH when search) with env; none (pid
// 0) when it cannot start.
Spawned spawnReading(std::vector<std::string> argv, std::vector<std::string> env, bool search)
{
    std::vector<char *> args, envp;
    for (std::string &arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = search ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data())
                               : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }
    return {pid, out[0]};
}

// Spawns program with a fresh user in home on platform (its DISPLAY when
// given) and waits for its mark line: "shown" (the first shown window),
// "listed" (the first paint after the library listed its pieces) or "ready"
// (the mentor ready, or no engine found).
Shown launchUntilShown(const char *program, const std::string &home, const std::string &platform = "offscreen",
                       const std::string &display = {}, const std::string &mark = "shown")
{
    std::vector<std::string> env = environmentWithout(
        {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "QT_QPA_PLATFORM", "XCTestConfigurationFilePath", "DISPLAY"});
    env.push_back("HOME=" + home);
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("QT_QPA_PLATFORM=" + platform);
    if (!display.empty())
        env.push_back("DISPLAY=" + display);
    env.push_back("PENNORA_STARTUP_MARK=1");
    const auto start = std::chrono::steady_clock::now();
    const Spawned child = spawnReading({program}, std::move(env), false);
    if (child.pid == 0)
        return {};
    std::string text;
    char buffer[64];
    ssize_t n = 0;
    const std::string line = mark + "\n";
    while (text.find(line) == std::string::npos && (n = ::read(child.out, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    const auto shownAt = std::chrono::steady_clock::now();
    const double mainThreadMs = mainThreadCpuMs(child.pid);
    ::close(child.out);
    if (text.find(line) == std::string::npos) {
        end(child.pid);
        return {};
    }
    return {std::chrono::duration<double>(shownAt - start).count(), child.pid, mainThreadMs};
}

// Seconds from the spawn to the "shown" line; the process is then ended.
// Negative when the line never came.
double launchToShown(const char *program, const std::string &home)
{
    const Shown shown = launchUntilShown(program, home);
    end(shown.pid);
    return shown.seconds;
}

double g_pennora = 0, g_bare = 0, g_bareText = 0;
long g_pennoraRuns = 0, g_bareRuns = 0, g_bareTextRuns = 0;

void measure(benchmark::State &state, const char *program, double &total, long &runs)
{
    QTemporaryDir home;
    for (auto _ : state) {
        const double seconds = launchToShown(program, home.path().toStdString());
        if (seconds < 0) {
            state.SkipWithError("no shown window");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;
    }
}

void BM_StartupBareWindow(benchmark::State &state)
{
    measure(state, kBare, g_bare, g_bareRuns);
}

void BM_StartupBareWindowWithText(benchmark::State &state)
{
    measure(state, kBareText, g_bareText, g_bareTextRuns);
    if (g_bareRuns && g_bareTextRuns)
        state.counters["ratio_to_bare"] = (g_bareText / double(g_bareTextRuns)) / (g_bare / double(g_bareRuns));
}

void BM_StartupPennora(benchmark::State &state)
{
    measure(state, kPennora, g_pennora, g_pennoraRuns);
    if (g_bareRuns && g_pennoraRuns)
        state.counters["ratio_to_bare"] = (g_pennora / double(g_pennoraRuns)) / (g_bare / double(g_bareRuns));
    if (g_bareTextRuns && g_pennoraRuns)
        state.counters["ratio_to_text"] = (g_pennora / double(g_pennoraRuns)) / (g_bareText / double(g_bareTextRuns));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The three launched in turn within each round, the order rotating, so that
// drift in the machine's load weighs on all of them alike. The iteration time
// is Pennora's; the counters are medians in milliseconds.
void BM_StartupSideBySide(benchmark::State &state)
{
    QTemporaryDir home;
    const char *const programs[] = {kBare, kBareText, kPennora};
    std::vector<double> times[3];
    long round = 0;
    for (auto _ : state) {
        double pennora = 0;
        for (int k = 0; k < 3; ++k) {
            const int which = int((round + k) % 3);
            const double seconds = launchToShown(programs[which], home.path().toStdString());
            if (seconds < 0) {
                state.SkipWithError("no shown window");
                return;
            }
            times[which].push_back(seconds * 1000);
            if (which == 2)
                pennora = seconds;
        }
        state.SetIterationTime(pennora);
        ++round;
    }
    const double bare = median(times[0]), text = median(times[1]), pennora = median(times[2]);
    state.counters["bare_ms"] = bare;
    state.counters["text_ms"] = text;
    state.counters["pennora_ms"] = pennora;
    state.counters["ratio_to_bare"] = pennora / bare;
    state.counters["ratio_to_text"] = pennora / text;
}

// Each round launches every one of count in turn, in an order shuffled
// anew each round, so that drift in the machine's load weighs on all alike
// and no program always follows the same one (a launch right after another
// program's was seen to take up to twice as long, whichever binary ran).
// launch(i) answers the seconds the iteration is timed by when i is timed,
// and a negative number when the run must stop (it has said why).
template<class Launch>
void inRotatingRounds(benchmark::State &state, size_t count, size_t timed, Launch launch)
{
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t(0));
    std::mt19937 shuffler(20261212);
    for (auto _ : state) {
        std::shuffle(order.begin(), order.end(), shuffler);
        double seconds = 0;
        for (const size_t which : order) {
            const double took = launch(which);
            if (took < 0)
                return;
            if (which == timed)
                seconds = took;
        }
        state.SetIterationTime(seconds);
    }
}

// A fresh user whose stored Home is folder.
void storeHome(const QString &user, const QString &folder)
{
    QSettings settings(user + "/.config/Pennora/Pennora.conf", QSettings::IniFormat);
    settings.setValue("pennoraHome", QUrl::fromLocalFile(QDir::cleanPath(folder) + '/').toString(QUrl::FullyEncoded));
}

// Launch to the first shown window with an empty Home and with the 10,000
// pieces of bench/libraryhome, in turn within each round, the order rotating.
// The iteration time is the large Home's; the counters are medians in
// milliseconds. PENNORA_BEFORE_BINARY may name another build (an earlier
// one) to launch on the same two Homes in the same rounds, for a before and
// after in one run.
void BM_StartupLibrarySideBySide(benchmark::State &state)
{
    const bench::LibraryHome &library = bench::tenThousandPieceHome();
    QTemporaryDir emptyUser, libraryUser;
    storeHome(libraryUser.path(), library.path);
    const std::string empty = emptyUser.path().toStdString(), full = libraryUser.path().toStdString();
    struct Launch {
        std::string program;
        const std::string *home;
        const char *counter;
        std::vector<double> times;
    };
    std::vector<Launch> launches{{kPennora, &empty, "empty_ms", {}}, {kPennora, &full, "library_ms", {}}};
    if (const char *before = std::getenv("PENNORA_BEFORE_BINARY"); before && *before) {
        launches.push_back({before, &empty, "before_empty_ms", {}});
        launches.push_back({before, &full, "before_library_ms", {}});
    }
    const size_t count = launches.size();
    long round = 0;
    for (auto _ : state) {
        double timed = 0;
        for (size_t k = 0; k < count; ++k) {
            Launch &launch = launches[(size_t(round) + k) % count];
            const double seconds = launchToShown(launch.program.c_str(), *launch.home);
            if (seconds < 0) {
                state.SkipWithError("no shown window");
                return;
            }
            launch.times.push_back(seconds * 1000);
            if (&launch == &launches[1])
                timed = seconds;
        }
        state.SetIterationTime(timed);
        ++round;
    }
    for (const Launch &launch : launches)
        state.counters[launch.counter] = median(launch.times);
    state.counters["ratio_library_to_empty"] = median(launches[1].times) / median(launches[0].times);
    if (count == 4)
        state.counters["before_ratio_library_to_empty"] = median(launches[3].times) / median(launches[2].times);
}

// An X server of the run's own: Xvfb picks a free display and says which.
struct XServer {
    pid_t pid = 0;
    std::string display;

    XServer()
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        const std::string fd = std::to_string(out[1]);
        const char *argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                              "1280x800x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string number;
        char c = 0;
        while (spawned == 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(out[0]);
        if (spawned != 0)
            pid = 0;
        else if (!number.empty())
            display = ":" + number;
    }
    ~XServer() { end(pid); }
};

// A field of /proc/<pid>/status in KiB ("VmRSS").
long statusKiB(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// The GL drivers mapped: the vendor's libraries behind the dispatch stubs
// that QtGui links (and every Qt window maps).
int glDriversMapped(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    static const std::regex driver(R"(/(libGLX_[^/]*|libEGL_[^/]*|libLLVM[^/]*|libgallium[^/]*|[^/]*_dri\.so)$)");
    std::set<std::string> found;
    std::smatch match;
    for (std::string line; std::getline(maps, line);) {
        if (std::regex_search(line, match, driver))
            found.insert(match[1]);
    }
    return int(found.size());
}

// The window's launch under an X server (launch to the first shown window),
// and the process 6 s after its launch: resident memory, its peak so far,
// GL drivers mapped; the same with the 10,000 pieces of bench/libraryhome.
// The one-label window is the yardstick; PENNORA_BEFORE_BINARY may name
// another build to launch in the same rounds. The iteration time is
// Pennora's; the counters are medians (milliseconds, MB) and the most GL
// drivers any launch had mapped.
void BM_StartupUnderXvfb(benchmark::State &state)
{
    const XServer server;
    if (server.display.empty()) {
        state.SkipWithError("no Xvfb (bash scripts/deps.sh bench installs it)");
        return;
    }
    QTemporaryDir home, libraryUser;
    storeHome(libraryUser.path(), bench::tenThousandPieceHome().path);
    const std::string empty = home.path().toStdString(), full = libraryUser.path().toStdString();
    struct Program {
        std::string path;
        std::string name;
        const std::string *home;
        std::string mark;
        std::vector<double> shown, rss, peak;
        int gl = 0;
    };
    // The large Home's time runs to its list painted, the empty Home's to
    // its first paint.
    std::vector<Program> programs{{kBareText, "label", &empty, "shown", {}, {}, {}, 0},
                                  {kPennora, "pennora", &empty, "shown", {}, {}, {}, 0},
                                  {kPennora, "library", &full, "listed", {}, {}, {}, 0}};
    // An earlier build runs to the same marks (it must print "listed").
    if (const char *before = std::getenv("PENNORA_BEFORE_BINARY"); before && *before) {
        programs.push_back({before, "before", &empty, "shown", {}, {}, {}, 0});
        programs.push_back({before, "before_library", &full, "listed", {}, {}, {}, 0});
    }
    inRotatingRounds(state, programs.size(), 1, [&](size_t which) {
        Program &program = programs[which];
        const auto launched = std::chrono::steady_clock::now();
        const Shown shown = launchUntilShown(program.path.c_str(), *program.home, "xcb", server.display, program.mark);
        if (shown.seconds < 0) {
            state.SkipWithError("no shown window");
            return -1.0;
        }
        std::this_thread::sleep_until(launched + std::chrono::seconds(6));
        program.shown.push_back(shown.seconds * 1000);
        program.rss.push_back(double(statusKiB(shown.pid, "VmRSS")) / 1024);
        program.peak.push_back(double(statusKiB(shown.pid, "VmHWM")) / 1024);
        program.gl = std::max(program.gl, glDriversMapped(shown.pid));
        end(shown.pid);
        return shown.seconds;
    });
    for (const Program &program : programs) {
        state.counters[program.name + "_ms"] = median(program.shown);
        state.counters[program.name + "_rss_mb"] = median(program.rss);
        state.counters[program.name + "_peak_mb"] = median(program.peak);
        state.counters[program.name + "_gl_drivers"] = program.gl;
    }
    state.counters["ratio_to_label"] = median(programs[1].shown) / median(programs[0].shown);
    state.counters["library_peak_over_empty_mb"] = median(programs[2].peak) - median(programs[1].peak);
    state.counters["ratio_listed_to_empty"] = median(programs[2].shown) / median(programs[1].shown);
    if (programs.size() == 5)
        state.counters["before_ratio_listed_to_empty"] = median(programs[4].shown) / median(programs[3].shown);
}

// The CPU every thread of a process has used so far, in milliseconds (the
// scheduler's own count, finer than the tick); -1 when unreadable.
double processCpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    QDir folder(QString::fromStdString(tasks));
    double total = 0;
    bool any = false;
    for (const QString &task : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream schedstat(tasks + "/" + task.toStdString() + "/schedstat");
        long long nanoseconds = -1;
        if (schedstat >> nanoseconds) {
            total += double(nanoseconds) / 1e6;
            any = true;
        }
    }
    return any ? total : -1;
}

// Runs xdotool on display with arguments to its end; its output.
std::string xdotool(const std::string &display, const std::vector<std::string> &arguments)
{
    std::vector<std::string> env = environmentWithout({"DISPLAY"});
    env.push_back("DISPLAY=" + display);
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Spawned child = spawnReading(std::move(argv), std::move(env), true);
    if (child.pid == 0)
        return {};
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(child.out, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    ::close(child.out);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    return text;
}

// Synthetic prose of about words words in paragraphs, the same every run.
std::string proseOf(int words)
{
    static const char *const vocabulary[] = {"the",    "a",      "of",     "writer", "quiet",  "morning",
                                             "river",  "stone",  "light",  "house",  "garden", "winter",
                                             "letter", "window", "memory", "evening"};
    std::mt19937 random(11);
    std::string text = "# Long\n\n";
    for (int written = 0; written < words;) {
        const int paragraph = 40 + int(random() % 80);
        for (int i = 0; i < paragraph; ++i) {
            text += vocabulary[random() % std::size(vocabulary)];
            text += i + 1 < paragraph ? " " : ".\n\n";
        }
        written += paragraph;
    }
    return text;
}

// The keys of words typed after one another, letters and spaces only (as
// xdotool names them), count keys in all: the prose's own vocabulary.
std::vector<std::string> wordKeys(int count)
{
    static const char *const words[] = {"the", "quiet", "river", "of", "stone", "light", "a", "garden", "letter"};
    std::vector<std::string> keys;
    for (size_t w = 0; int(keys.size()) < count; ++w) {
        for (const char *c = words[w % std::size(words)]; *c && int(keys.size()) < count; ++c)
            keys.emplace_back(1, *c);
        if (int(keys.size()) < count)
            keys.emplace_back("space");
    }
    return keys;
}

// Typing in the real application under an X server of its own, driven from
// outside with the keys a writer types (xdotool): letters and spaces, 40 ms
// apart, never a Backspace, so the line grows and wraps and the paragraph
// reflows. A 100,000-word piece opens at its top, the engine missing and its
// card over the editor; the caret is placed by a click on the second line of
// the first paragraph (body) or at the end of the title line (title).
// Against a plain QPlainTextEdit window of the same size on the same text
// (plain_), the baseline, launched the same way, its caret put in the same
// line by the keys. In each launch the first letter is typed on its own and
// the process left to settle (its autosave written, then under 10 ms of CPU
// in half a second): the editor's typewriter glide to the caret's line ends
// there. Then 200 keys.
// The counters are medians over the rounds: the whole process's CPU per key
// in milliseconds (every thread), the same less what the process spends
// idle over as long (idle ms per second measured just before), the ratios of
// those medians to plain's at the same place, and the median of each
// round's own ratio (paired_: a round's launches meet the same load on the
// machine). Target: within 1.2x of plain. Every launch of the application
// checks that the keys reached the place: the autosave writes them, and
// post.md must be the piece with the typed words inserted at one offset of
// that line's paragraph. PENNORA_BEFORE_BINARY may name an earlier build to
// launch both ways in the same rounds.
void BM_TypingUnderXvfb(benchmark::State &state)
{
    constexpr int kKeys = 200;
    const XServer server;
    if (server.display.empty()) {
        state.SkipWithError("no Xvfb (bash scripts/deps.sh bench installs it)");
        return;
    }
    QTemporaryDir user;
    const QString home = user.path() + "/Home";
    const QString post = home + "/projects/Essays/long/post.md";
    const std::string body = proseOf(100000);
    const QByteArray frontMatter = "---\ntype: post\npass_state: First Draft\norigin: writer\n---\n";
    const QByteArray original = frontMatter + QByteArray::fromStdString(body);
    const auto writePiece = [&] {
        QFile file(post);
        return file.open(QIODevice::WriteOnly) && file.write(original) == original.size();
    };
    QDir().mkpath(QFileInfo(post).path());
    if (!writePiece()) {
        state.SkipWithError("no Home");
        return;
    }
    storeHome(user.path(), home);
    const std::string bodyFile = user.path().toStdString() + "/plain.txt";
    std::ofstream(bodyFile) << body;
    enum class Place { body, title };
    struct Program {
        const char *path;
        std::string name;
        Place place;
        std::vector<double> perKey, busyPerKey;
    };
    std::vector<Program> programs{{kPennora, "body", Place::body, {}, {}},
                                  {kPennora, "title", Place::title, {}, {}},
                                  {kPlainEditor, "plain_body", Place::body, {}, {}},
                                  {kPlainEditor, "plain_title", Place::title, {}, {}}};
    if (const char *before = std::getenv("PENNORA_BEFORE_BINARY"); before && *before) {
        programs.push_back({before, "before_body", Place::body, {}, {}});
        programs.push_back({before, "before_title", Place::title, {}, {}});
    }
    // Where the typed words may land in post.md: the title line, or the
    // first paragraph after it.
    const qsizetype titleEnd = original.indexOf('\n', frontMatter.size());
    const qsizetype paragraphStart = titleEnd + 2;
    const qsizetype paragraphEnd = original.indexOf('\n', paragraphStart);
    const std::string display = server.display;
    const auto click = [&](const std::string &window, int x, int y) {
        xdotool(display, {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    };
    const auto pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    const std::vector<std::string> words = wordKeys(kKeys + 1);
    inRotatingRounds(state, programs.size(), 0, [&](size_t which) {
        Program &program = programs[which];
        const bool plain = program.path == kPlainEditor;
        ::setenv("PLAIN_EDITOR_TEXT", bodyFile.c_str(), 1);
        const Shown shown = launchUntilShown(program.path, user.path().toStdString(), "xcb", display);
        ::unsetenv("PLAIN_EDITOR_TEXT");
        if (shown.seconds < 0) {
            state.SkipWithError("no shown window");
            return -1.0;
        }
        std::string window =
            xdotool(display, {"search", "--sync", "--onlyvisible", "--pid", std::to_string(shown.pid)});
        window = window.substr(0, window.find('\n'));
        // The engine check has failed by then; the piece opens at its top.
        pause(2000);
        if (plain) {
            // The same line as in the application: the first paragraph's
            // second line, or the end of the title's.
            click(window, 550, 500);
            if (program.place == Place::body)
                xdotool(display, {"key", "ctrl+Home", "Down", "Down", "Down"});
            else
                xdotool(display, {"key", "ctrl+Home", "End"});
        } else {
            click(window, 100, 225);
            pause(4000);
            if (program.place == Place::body)
                click(window, 510, 553);
            else
                click(window, 600, 407);
        }
        // The first letter starts the typewriter's glide to the caret's
        // line, and the autosave a second later; both end before the keys
        // are counted.
        xdotool(display, {"key", words.front()});
        const auto savedBy = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!plain && QFileInfo(post).size() == original.size() && std::chrono::steady_clock::now() < savedBy)
            pause(100);
        pause(plain ? 2000 : 500);
        // Settled: a long piece is laid out and styled in steps after it
        // opens, and those steps must not fall among the keys.
        const auto settleBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (double before = processCpuMs(shown.pid); std::chrono::steady_clock::now() < settleBy;) {
            pause(500);
            const double now = processCpuMs(shown.pid);
            if (now - before < 10)
                break;
            before = now;
        }
        const double idleFrom = processCpuMs(shown.pid);
        pause(2000);
        const double idlePerSecond = (processCpuMs(shown.pid) - idleFrom) / 2;
        std::vector<std::string> keys{"key", "--delay", "40"};
        keys.insert(keys.end(), words.begin() + 1, words.end());
        const double from = processCpuMs(shown.pid);
        const auto started = std::chrono::steady_clock::now();
        xdotool(display, keys);
        pause(300);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double spent = processCpuMs(shown.pid) - from;
        bool reached = true;
        if (!plain) {
            // The autosave writes the words a second after the last key:
            // all of them, in one place of the line clicked.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            QByteArray saved;
            do {
                pause(100);
                QFile file(post);
                saved = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            } while (saved.size() < original.size() + kKeys + 1 && std::chrono::steady_clock::now() < deadline);
            qsizetype head = 0;
            while (head < original.size() && head < saved.size() && original[head] == saved[head])
                ++head;
            qsizetype tail = 0;
            while (tail < original.size() - head
                   && saved[saved.size() - 1 - tail] == original[original.size() - 1 - tail])
                ++tail;
            const bool inTitle = head > frontMatter.size() && head <= titleEnd;
            const bool inParagraph = head > paragraphStart && head <= paragraphEnd;
            reached = saved.size() == original.size() + kKeys + 1 && head + tail == original.size()
                      && (program.place == Place::title ? inTitle : inParagraph);
            // The next launch opens the piece as it was.
            writePiece();
        }
        end(shown.pid);
        // And at its top: the caret and scroll it kept on quitting go.
        if (!plain)
            QFile::remove(QFileInfo(post).dir().filePath(QStringLiteral(".pennora-state.json")));
        if (!reached || from < 0 || spent < 0) {
            state.SkipWithError("the keys did not reach the place clicked");
            return -1.0;
        }
        program.perKey.push_back(spent / kKeys);
        program.busyPerKey.push_back((spent - idlePerSecond * seconds) / kKeys);
        return spent / 1000;
    });
    if (programs[0].perKey.empty())
        return;
    for (const Program &program : programs) {
        state.counters[program.name + "_cpu_ms_per_key"] = median(program.perKey);
        state.counters[program.name + "_busy_ms_per_key"] = median(program.busyPerKey);
    }
    for (const Program &program : programs) {
        if (program.path == kPlainEditor)
            continue;
        const std::vector<double> &plainPerKeys = programs[program.place == Place::body ? 2 : 3].perKey;
        state.counters["ratio_" + program.name + "_to_plain"] = median(program.perKey) / median(plainPerKeys);
        std::vector<double> paired;
        for (size_t round = 0; round < std::min(program.perKey.size(), plainPerKeys.size()); ++round)
            paired.push_back(program.perKey[round] / plainPerKeys[round]);
        state.counters["paired_" + program.name + "_to_plain"] = median(paired);
    }
}

// A fresh user in home with the stand-in engine at ~/.local/bin/hermes (the
// first place the check looks), playing scenario (JSON).
void placeStandInEngine(const QString &home, const QByteArray &scenario)
{
    const QString bin = home + "/.local/bin";
    QDir().mkpath(bin);
    QFile::link(QString::fromLocal8Bit(kStandInEngine), bin + "/hermes");
    QFile file(bin + "/hermes.json");
    if (file.open(QIODevice::WriteOnly))
        file.write(scenario);
}

// Whether the file at path holds text.
bool fileHolds(const std::string &path, const std::string &text)
{
    std::ifstream file(path);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return content.find(text) != std::string::npos;
}

// Launch to settled, offscreen: without an engine until its check fails,
// and with the stand-in engine until the mentor is ready. And with an
// engine that never answers its handshake: from the moment it has been sent
// one, while the mentor shows "Starting…", the main thread's CPU over 2 s.
// Each launch has a Home of its own, kept across rounds, so after the first
// round the profiles are provisioned as at any later launch. In turn within
// each round, the order rotating; PENNORA_BEFORE_BINARY may name another
// build to launch the same three ways in the same rounds. The counters are
// medians: the main thread's CPU up to the mark and the wall time, in
// milliseconds; the ratio of the engine's CPU to the launch without one; and
// the main thread's CPU per second while "Starting…" shows.
void BM_StartupWithEngineSideBySide(benchmark::State &state)
{
    constexpr auto kStartingWindow = std::chrono::seconds(2);
    const QByteArray ready =
        R"({"acp": {"steps": [{"expect": "initialize"}, {"reply": {"agentInfo": {"version": "0.5.1"}}}],
                                 "answers": {"session/new": {"result": {"sessionId": "s-1"}}}}})";
    const QByteArray silent = R"({"acp": {}})";
    enum class Kind { none, engine, silentEngine };
    struct Launch {
        std::string program;
        std::string name;
        Kind kind = Kind::none;
        std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
        std::vector<double> cpu, wall;
    };
    std::vector<std::pair<std::string, std::string>> programs{{kPennora, ""}};
    if (const char *before = std::getenv("PENNORA_BEFORE_BINARY"); before && *before)
        programs.emplace_back(before, "before_");
    std::vector<Launch> launches;
    for (const auto &[program, prefix] : programs) {
        for (const Kind kind : {Kind::none, Kind::engine, Kind::silentEngine}) {
            Launch launch;
            launch.program = program;
            launch.name = prefix + (kind == Kind::none ? "none" : kind == Kind::engine ? "engine" : "starting");
            launch.kind = kind;
            if (kind != Kind::none)
                placeStandInEngine(launch.home->path(), kind == Kind::engine ? ready : silent);
            launches.push_back(std::move(launch));
        }
    }
    inRotatingRounds(state, launches.size(), 1, [&](size_t which) {
        Launch &launch = launches[which];
        const std::string home = launch.home->path().toStdString();
        if (launch.kind == Kind::silentEngine) {
            const std::string log = home + "/engine.log";
            ::setenv("FAKE_HERMES_LOG", log.c_str(), 1);
            const Shown shown = launchUntilShown(launch.program.c_str(), home);
            ::unsetenv("FAKE_HERMES_LOG");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (shown.pid > 0 && !fileHolds(log, "initialize") && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const double from = mainThreadCpuMs(shown.pid);
            std::this_thread::sleep_for(kStartingWindow);
            const double to = mainThreadCpuMs(shown.pid);
            end(shown.pid);
            if (shown.seconds < 0 || !fileHolds(log, "initialize") || from < 0 || to < 0) {
                state.SkipWithError("the engine was never sent its handshake");
                return -1.0;
            }
            launch.cpu.push_back((to - from) / std::chrono::duration<double>(kStartingWindow).count());
            return shown.seconds;
        }
        const Shown settled = launchUntilShown(launch.program.c_str(), home, "offscreen", {}, "ready");
        end(settled.pid);
        if (settled.seconds < 0 || settled.mainThreadMs < 0) {
            state.SkipWithError("the launch never settled");
            return -1.0;
        }
        launch.cpu.push_back(settled.mainThreadMs);
        launch.wall.push_back(settled.seconds * 1000);
        return settled.seconds;
    });
    for (size_t first = 0; first < launches.size(); first += 3) {
        const std::string prefix = launches[first].name.substr(0, launches[first].name.size() - 4);
        for (size_t k = first; k < first + 2; ++k) {
            state.counters[launches[k].name + "_cpu_ms"] = median(launches[k].cpu);
            state.counters[launches[k].name + "_ms"] = median(launches[k].wall);
        }
        state.counters[prefix + "ratio_engine_to_none"] = median(launches[first + 1].cpu) / median(launches[first].cpu);
        state.counters[prefix + "starting_cpu_ms_per_s"] = median(launches[first + 2].cpu);
    }
}

} // namespace

BENCHMARK(BM_StartupWithEngineSideBySide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_StartupUnderXvfb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TypingUnderXvfb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_StartupLibrarySideBySide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_StartupSideBySide)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK(BM_StartupBareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_StartupBareWindowWithText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_StartupPennora)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

BENCHMARK_MAIN();

// Desktop latency harness: Sentry's desktop window beside two password dialogs of the
// desktop (zenity --password, pinentry-gtk-2) and a floor, a bare FLTK window with a label
// and a secret field (fltk_floor), each on the same private Xvfb.
//
// For every program and run it measures
//   start -> mapped   from the spawn to the MapNotify of its top-level window,
//   start -> drawn    from the spawn to the first drawing into that window (DAMAGE),
//   key -> drawn      from an XTEST key press to the next drawing into the window,
//   peak memory       the process's VmHWM (peak resident set) at the end of the run,
// and prints the medians as a table with Sentry's ratios to pinentry-gtk-2 and to the floor
// (with --json FILE also as JSON, for bench/report.py). The programs take turns in every
// round, each in the locale C.UTF-8. The key is one the keyboard's map has ("a"), pressed
// through the one XTEST device of the harness's connection, so no program is told of a new
// map or a new keyboard: each key costs what a user's key costs, the first key of a fresh
// process among them.
//
// Beside the timed rounds, one more run of each program goes through a relay that reads
// the protocol (test_support::RelayedDisplay), untimed: it counts the replies the program
// waited for until its first drawing, at its first key, and at the keys after it, and names
// the requests they answered. A reply on a key's path is a round trip to the server before
// the key is drawn.
//
// Usage: desktop_latency [--runs N] [--keys N] [--json FILE] [--floor PATH] --sentry PATH
//                        --config FILE
// A program that is not installed is left out of the table; one that never maps a window
// is named as failed, and the exit status is then 1.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "relayed_display.h"
#include "x_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Keeps the fraction of a millisecond: 1500 microseconds come out as 1.5.
double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the values by copy, so sorting leaves the caller's series in the order measured. With an
// even count it averages the two in the middle: 4, 1, 3, 2 sorts to 1, 2, 3, 4, middle is 2, and
// the result is (2 + 3) / 2 = 2.5. An empty list gives 0, which main avoids by making no row for a
// program without figures.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One program to measure. argv[0] is also what OnPath looks up, and name is both the table's label
// and the key by which main finds the two rows it compares.
struct Subject {
    std::string id;  // its name in the JSON record
    std::string name;
    std::vector<std::string> argv;
    std::string stdinText;  // written to the program's standard input at once (pinentry's GETPIN)
};

struct Sample {
    double mapped = 0, drawn = 0, peakMiB = 0;
    std::vector<double> keyTimes;
    // With a relay: the replies passed until the first drawing, before the first key, and
    // at each key.
    size_t startReplies = 0, repliesBeforeKeys = 0;
    std::vector<size_t> keyReplies, keyRequests;
};

// The replies a program waited for on the relayed run, and what they answered.
struct ReplyCounts {
    size_t start = 0;             // until the first drawing
    size_t firstKey = 0;          // at the first key, until the next
    size_t laterKeys = 0;         // at every key after it
    size_t keys = 0;              // keys pressed
    size_t laterKeyRequests = 0;  // the requests sent at every key after the first
    std::string answered;         // the requests answered at the keys, "name xcount"
};

// A JSON string of plain text (names, paths and reasons).
std::string Quoted(const std::string &text) {
    std::string quoted = "\"";
    // Works byte by byte. The cast below matters where char is signed: a UTF-8 byte such as 0xC3
    // would be negative there, count as less than 0x20 and be escaped, while with the cast it
    // passes through unchanged.
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// A name with a slash is a path and is tested directly, as a shell would do; a bare name such as
// zenity goes to the search for installed programs.
bool OnPath(const std::string &program) {
    if (program.find('/') != std::string::npos) {
        return access(program.c_str(), X_OK) == 0;
    }
    return test_support::HaveProgram(program);
}

// Spawns with DISPLAY set, output discarded; *stdinFd receives a pipe to its input.
pid_t Spawn(const std::vector<std::string> &argv, const std::string &display, int *stdinFd) {
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        return -1;
    }
    test_support::RunOptions options;
    options.env = {{"DISPLAY", display},
                   {"NO_AT_BRIDGE", "1"},  // no accessibility bus on a private server
                   // One locale for every program and machine, UTF-8 as a user's is: the
                   // toolkits' input methods read their tables of composed keys for it.
                   {"LC_ALL", "C.UTF-8"}};
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = test_support::Spawn(argv, options, null, null, input[0]);
    close(input[0]);
    if (null >= 0) {
        close(null);
    }
    if (pid < 0) {
        close(input[1]);
        return -1;
    }
    *stdinFd = input[1];
    return pid;
}

// Must be called while the process lives, because a killed one no longer has this line in its
// status. The kernel gives the figure in kB and atof stops at the unit, so "VmHWM: 51200 kB"
// yields 50.0. Without the line the result is 0.
double PeakMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

class Harness {
  public:
    ~Harness() {
        // The destructor's body runs before the members are destroyed, so the connection closes
        // while the server is still there.
        if (x_ != nullptr) {
            XCloseDisplay(x_);
        }
    }

    bool StartServer() {
        std::string error;
        if (!server_.Start("1024x768x24", &error)) {
            return false;
        }
        display_ = server_.display();
        x_ = XOpenDisplay(display_.c_str());
        if (x_ == nullptr) {
            return false;
        }
        int errorBase = 0;
        int major = 0, minor = 0;
        if (!XDamageQueryExtension(x_, &damageEvent_, &errorBase) ||
            !XTestQueryExtension(x_, &errorBase, &errorBase, &major, &minor)) {
            std::fprintf(stderr, "desktop_latency: the X server lacks DAMAGE or XTEST\n");
            return false;
        }
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        XSelectInput(x_, DefaultRootWindow(x_), SubstructureNotifyMask);
        // The server's first key from the XTEST keyboard tells every client of a new
        // keyboard, whose map Xlib then reads again: pressed now, it reaches no program.
        const KeyCode shift = XKeysymToKeycode(x_, XK_Shift_L);
        XTestFakeKeyEvent(x_, shift, True, CurrentTime);
        XTestFakeKeyEvent(x_, shift, False, CurrentTime);
        XSync(x_, False);
        return true;
    }

    const std::string &display() const { return display_; }

    // A request's name: a core request's major opcode, an extension's name and minor opcode.
    std::string RequestName(int major, int minor) {
        if (major < 128) {
            return "core " + std::to_string(major);
        }
        if (extensions_.empty()) {
            int count = 0;
            char **names = XListExtensions(x_, &count);
            for (int i = 0; i < count; ++i) {
                int opcode = 0, event = 0, error = 0;
                if (XQueryExtension(x_, names[i], &opcode, &event, &error)) {
                    extensions_[opcode] = names[i];
                }
            }
            XFreeExtensionList(names);
        }
        auto found = extensions_.find(major);
        return (found != extensions_.end() ? found->second : std::to_string(major)) + "." +
               std::to_string(minor);
    }

    // One run of the program; through relay (when given) rather than on the server itself.
    std::optional<Sample> Run(const Subject &subject, int keys,
                              const test_support::RelayedDisplay *relay = nullptr) {
        Drain();
        Sample sample;
        int stdinFd = -1;
        Clock::time_point start = Clock::now();
        pid_t pid = Spawn(subject.argv, relay != nullptr ? relay->display() : display_, &stdinFd);
        if (pid <= 0) {
            return std::nullopt;
        }
        if (!subject.stdinText.empty()) {
            ssize_t written = write(stdinFd, subject.stdinText.data(), subject.stdinText.size());
            (void)written;
        }
        std::optional<Sample> result;
        Window window = WaitForMap(10s);
        if (window != 0) {
            sample.mapped = Milliseconds(Clock::now() - start);
            std::vector<Damage> damages = Track(window);
            if (WaitForDamage(5s)) {
                sample.drawn = Milliseconds(Clock::now() - start);
            }
            if (relay != nullptr) {
                sample.startReplies = relay->ReplyCount();
            }
            // Lets the program settle (fonts, late redraws, a blinking caret's first phase).
            std::this_thread::sleep_for(400ms);
            XSetInputFocus(x_, window, RevertToParent, CurrentTime);
            XSync(x_, False);
            std::this_thread::sleep_for(100ms);
            KeyCode code = XKeysymToKeycode(x_, XStringToKeysym("a"));
            if (relay != nullptr) {
                sample.repliesBeforeKeys = relay->ReplyCount();
            }
            for (int i = 0; i < keys; ++i) {
                Drain();
                for (Damage damage : damages) {
                    XDamageSubtract(x_, damage, None, None);
                }
                XSync(x_, False);
                Drain();
                const size_t replies = relay != nullptr ? relay->ReplyCount() : 0;
                const size_t requests = relay != nullptr ? relay->RequestCount() : 0;
                Clock::time_point pressed = Clock::now();
                XTestFakeKeyEvent(x_, code, True, CurrentTime);
                XTestFakeKeyEvent(x_, code, False, CurrentTime);
                XFlush(x_);
                if (WaitForDamage(2s)) {
                    sample.keyTimes.push_back(Milliseconds(Clock::now() - pressed));
                }
                std::this_thread::sleep_for(30ms);
                if (relay != nullptr) {
                    sample.keyReplies.push_back(relay->ReplyCount() - replies);
                    sample.keyRequests.push_back(relay->RequestCount() - requests);
                }
            }
            sample.peakMiB = PeakMiB(pid);
            for (Damage damage : damages) {
                XDamageDestroy(x_, damage);
            }
            result = sample;
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(stdinFd);
        XSync(x_, False);
        return result;
    }

  private:
    // XPending also fetches what has arrived on the connection, and XNextEvent cannot block while
    // it reports an event.
    void Drain() {
        while (XPending(x_) > 0) {
            XEvent event;
            XNextEvent(x_, &event);
        }
    }

    // The next top-level window mapped (no pop-up menus or tooltips).
    Window WaitForMap(Clock::duration timeout) {
        Clock::time_point deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            // The queue is emptied before each poll because Xlib may already have read events into
            // memory; the socket would then not be readable and poll would sleep with the answer
            // at hand.
            while (XPending(x_) > 0) {
                XEvent event;
                XNextEvent(x_, &event);
                if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(x_) &&
                    !event.xmap.override_redirect) {
                    return event.xmap.window;
                }
            }
            WaitReadable(deadline);
        }
        return 0;
    }

    // Damage objects on the window and every window inside it.
    std::vector<Damage> Track(Window window) {
        std::vector<Damage> damages;
        std::vector<Window> pending = {window};
        while (!pending.empty()) {
            Window current = pending.back();
            pending.pop_back();
            damages.push_back(XDamageCreate(x_, current, XDamageReportNonEmpty));
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(x_, current, &root, &parent, &children, &count) != 0) {
                pending.insert(pending.end(), children, children + count);
                // A window without children may give a null list, which the insertion above treats
                // as an empty range.
                if (children != nullptr) {
                    XFree(children);
                }
            }
        }
        XSync(x_, False);
        return damages;
    }

    // Drawing into any tracked window ends the wait. Events behind the first report stay queued,
    // which is why Run drains the queue before each key press.
    bool WaitForDamage(Clock::duration timeout) {
        Clock::time_point deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            while (XPending(x_) > 0) {
                XEvent event;
                XNextEvent(x_, &event);
                if (event.type == damageEvent_ + XDamageNotify) {
                    return true;
                }
            }
            WaitReadable(deadline);
        }
        return false;
    }

    void WaitReadable(Clock::time_point deadline) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable{ConnectionNumber(x_), POLLIN, 0};
        // Sleeps at most 50 ms before the caller looks at the queue again: 400 ms left gives 50,
        // 12 gives 12. The lower bound matters once the deadline has passed, since poll takes a
        // negative timeout as no limit.
        poll(&readable, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left, 50))));
    }

    test_support::XServer server_;
    std::string display_;
    Display *x_ = nullptr;
    int damageEvent_ = 0;
    std::map<int, std::string> extensions_;  // by major opcode
};

// The relayed, untimed run of a program: the replies it waited for.
std::optional<ReplyCounts> CountReplies(Harness &harness, const Subject &subject, int keys) {
    test_support::RelayedDisplay relay(harness.display());
    if (relay.display().empty()) {
        return std::nullopt;
    }
    std::optional<Sample> sample = harness.Run(subject, keys, &relay);
    if (!sample || sample->keyReplies.empty()) {
        return std::nullopt;
    }
    ReplyCounts counts;
    counts.start = sample->startReplies;
    counts.keys = sample->keyReplies.size();
    counts.firstKey = sample->keyReplies.front();
    for (size_t i = 1; i < sample->keyReplies.size(); ++i) {
        counts.laterKeys += sample->keyReplies[i];
        counts.laterKeyRequests += sample->keyRequests[i];
    }
    const std::vector<test_support::RelayedDisplay::Request> replies = relay.Replies();
    std::map<std::string, size_t> answered;
    const size_t end =
        std::min(replies.size(), sample->repliesBeforeKeys + counts.firstKey + counts.laterKeys);
    for (size_t i = sample->repliesBeforeKeys; i < end; ++i) {
        ++answered[harness.RequestName(replies[i].major, replies[i].minor)];
    }
    for (const auto &[name, count] : answered) {
        counts.answered +=
            (counts.answered.empty() ? "" : ", ") + name + " x" + std::to_string(count);
    }
    return counts;
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 7;
    int keys = 15;
    std::string sentry;
    std::string config;
    std::string floor;
    std::string json;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--keys") {
            keys = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--sentry") {
            sentry = argv[i + 1];
        } else if (option == "--config") {
            config = argv[i + 1];
        } else if (option == "--floor") {
            floor = argv[i + 1];
        } else if (option == "--json") {
            json = argv[i + 1];
        }
    }
    if (sentry.empty() || config.empty()) {
        std::fprintf(stderr, "usage: desktop_latency [--runs N] [--keys N] [--json FILE] [--floor "
                             "PATH] --sentry PATH --config FILE\n");
        return 2;
    }
    std::vector<Subject> subjects = {
        {"sentry", "sentry", {sentry, "--frontend", "desktop", "--config", config}, ""},
        {"zenity", "zenity --password", {"zenity", "--password"}, ""},
        {"pinentry-gtk2", "pinentry-gtk-2", {"pinentry-gtk-2"}, "GETPIN\n"},
    };
    if (!floor.empty()) {
        subjects.push_back({"floor", "bare FLTK", {floor}, ""});
    }
    // What is not measured, and why: (id, name, status, reason).
    struct Absent {
        std::string id, name, status, reason;
    };
    std::vector<Absent> absent;
    bool failed = false;
    auto writeJson = [&](const std::string &body) {
        if (json.empty()) {
            return true;
        }
        std::FILE *out = std::fopen(json.c_str(), "w");
        if (out == nullptr) {
            std::fprintf(stderr, "desktop_latency: cannot write %s\n", json.c_str());
            return false;
        }
        std::fprintf(out, "{\"runs\": %d, \"keys\": %d, \"server\": \"Xvfb 1024x768x24\",\n%s}\n",
                     runs, keys, body.c_str());
        return std::fclose(out) == 0;
    };
    Harness harness;
    if (!harness.StartServer()) {
        std::fprintf(stderr, "desktop_latency: cannot start Xvfb\n");
        writeJson(" \"error\": \"cannot start Xvfb with the DAMAGE and XTEST extensions\"\n");
        return 1;
    }
    // The programs take turns in every round, so that a noisy machine hurts all alike.
    struct Series {
        std::vector<double> mapped, drawn, key, peak;
        std::optional<ReplyCounts> replies;
    };
    std::vector<const Subject *> present;
    for (const Subject &subject : subjects) {
        if (OnPath(subject.argv[0])) {
            present.push_back(&subject);
            harness.Run(subject, 1);  // warms the caches; not counted
        } else {
            // Sentry and the floor are built with the harness: either missing is a failure.
            bool ours = subject.id == "sentry" || subject.id == "floor";
            std::string reason =
                subject.argv[0] + (ours ? " is not there or not executable" : " is not installed");
            std::fprintf(stderr, "desktop_latency: %s; left out\n", reason.c_str());
            failed = failed || ours;
            absent.push_back({subject.id, subject.name, ours ? "failed" : "not installed", reason});
        }
    }
    std::vector<Series> series(present.size());
    for (size_t i = 0; i < present.size(); ++i) {
        series[i].replies = CountReplies(harness, *present[i], keys);
    }
    for (int run = 0; run < runs; ++run) {
        for (size_t i = 0; i < present.size(); ++i) {
            std::optional<Sample> sample = harness.Run(*present[i], keys);
            if (sample) {
                series[i].mapped.push_back(sample->mapped);
                series[i].drawn.push_back(sample->drawn);
                series[i].key.insert(series[i].key.end(), sample->keyTimes.begin(),
                                     sample->keyTimes.end());
                series[i].peak.push_back(sample->peakMiB);
            }
        }
    }
    struct Row {
        std::string id;
        std::string name;
        double mapped, drawn, key, peak;
        size_t starts, keys;
        std::optional<ReplyCounts> replies;
    };
    std::vector<Row> rows;
    for (size_t i = 0; i < present.size(); ++i) {
        if (series[i].mapped.empty() || series[i].key.empty()) {
            const char *what =
                series[i].mapped.empty() ? "never mapped a window" : "never drew a typed key";
            std::fprintf(stderr, "desktop_latency: %s %s\n", present[i]->name.c_str(), what);
            absent.push_back({present[i]->id, present[i]->name, "failed", what});
            failed = true;
            continue;
        }
        rows.push_back({present[i]->id, present[i]->name, Median(series[i].mapped),
                        Median(series[i].drawn), Median(series[i].key), Median(series[i].peak),
                        series[i].mapped.size(), series[i].key.size(), series[i].replies});
    }
    std::printf("| program | start -> mapped (ms) | start -> drawn (ms) | key -> drawn (ms) | peak "
                "RSS (MiB) | replies to the first drawing | replies at the first key | replies "
                "a later key | requests a later key |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Row &row : rows) {
        std::printf("| %s | %.1f | %.1f | %.2f | %.1f |", row.name.c_str(), row.mapped, row.drawn,
                    row.key, row.peak);
        if (row.replies && row.replies->keys > 1) {
            const double later = static_cast<double>(row.replies->keys - 1);
            std::printf(" %zu | %zu | %.2f | %.1f |\n", row.replies->start, row.replies->firstKey,
                        static_cast<double>(row.replies->laterKeys) / later,
                        static_cast<double>(row.replies->laterKeyRequests) / later);
        } else {
            std::printf(" - | - | - | - |\n");
        }
    }
    for (const Row &row : rows) {
        if (row.replies && !row.replies->answered.empty()) {
            std::printf("%s's keys waited for replies to: %s\n", row.name.c_str(),
                        row.replies->answered.c_str());
        }
    }
    auto find = [&](const std::string &id) -> const Row * {
        for (const Row &row : rows) {
            if (row.id == id) {
                return &row;
            }
        }
        return nullptr;
    };
    const Row *ours = find("sentry");
    for (const char *id : {"pinentry-gtk2", "floor"}) {
        const Row *other = find(id);
        if (ours != nullptr && other != nullptr) {
            std::printf("\nsentry / %s: start %.2f, key %.2f, peak memory %.2f",
                        other->name.c_str(), ours->drawn / other->drawn, ours->key / other->key,
                        ours->peak / other->peak);
        }
    }
    std::printf(
        "\nmedians over %d rounds (start, memory) and over every key (%d a round), after one "
        "warm-up run each; replies counted on one more run through a relay, untimed\n",
        runs, keys);

    std::string body = " \"programs\": {";
    const char *separator = "\n";
    for (const Row &row : rows) {
        char figures[320];
        std::snprintf(
            figures, sizeof figures,
            "\"status\": \"measured\", \"starts\": %zu, \"keys\": %zu, \"mapped_ms\": %.3f, "
            "\"start_ms\": %.3f, \"key_ms\": %.3f, \"peak_mib\": %.3f",
            row.starts, row.keys, row.mapped, row.drawn, row.key, row.peak);
        std::string replies;
        if (row.replies) {
            char counted[240];
            std::snprintf(counted, sizeof counted,
                          ", \"replies\": {\"start\": %zu, \"first_key\": %zu, \"later_keys\": "
                          "%zu, \"keys\": %zu, \"later_key_requests\": %zu, \"answered\": ",
                          row.replies->start, row.replies->firstKey, row.replies->laterKeys,
                          row.replies->keys, row.replies->laterKeyRequests);
            replies = counted + Quoted(row.replies->answered) + "}";
        }
        body += separator + std::string("  ") + Quoted(row.id) +
                ": {\"name\": " + Quoted(row.name) + ", " + figures + replies + "}";
        separator = ",\n";
    }
    for (const Absent &entry : absent) {
        body += separator + std::string("  ") + Quoted(entry.id) +
                ": {\"name\": " + Quoted(entry.name) + ", \"status\": " + Quoted(entry.status) +
                ", \"reason\": " + Quoted(entry.reason) + "}";
        separator = ",\n";
    }
    body += "\n }\n";
    if (!writeJson(body)) {
        return 1;
    }
    return failed ? 1 : 0;
}

// Speed of the window: start to first paint against a bare Qt window, and one update that shows
// the report of the largest accepted document, split into exchange, composition and display and
// compared with those parts done alone. Runs on the offscreen platform unless told otherwise.
//
// The first paints are those of two probe programs beside this one: first_paint_window (the
// program's own start-up) and first_paint_bare. Uses the X display in DISPLAY, else offscreen.

#include "LargeDocument.h"
#include "ProcStatus.h"
#include "ReportBox.h"
#include "frmTelvoraXml.h"
#include "omba/feed/Report.h"
#include "HttpExchange.h"
#include "SnapshotReader.h"

#include <QApplication>
#include <QMessageBox>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The body of a 200 answer, read as it arrives.
struct AnswerStream final : omba::BodySink {
    std::optional<omba::BodyStream> stream;
    void Begin(std::string_view contentType, std::size_t expectedSize) override {
        stream.emplace(contentType, expectedSize, omba::ReadCheckpoint{});
    }
    void Add(std::string_view bytes) override { stream->Add(bytes); }
};

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Ends the event loop at the first paint of a widget.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Starts a first-paint probe and returns the milliseconds from its start to its first paint.
double RunFirstPaint(const std::string& program) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    const long long t0 = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        setenv("OMBA_BENCH_T0", std::to_string(t0).c_str(), 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipefd[1]);
    char buffer[64] = {};
    const ssize_t got = read(pipefd[0], buffer, sizeof buffer - 1);
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got > 0 ? std::atof(buffer) : -1;
}

void ResetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Processes events until the widget has painted once more.
void WaitForPaint(QWidget* widget) {
    FirstPaint paint(widget);
    widget->update();
    const auto start = Clock::now();
    while (!paint.painted && Since(start) < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A 400 answer whose body is 20 MB of text: from the click to the warning box on the screen, with
// the program's own warning box. The warning quotes 4,000 characters of the body.
void MeasureLongWarning() {
    const std::string body(20'000'000, 'x');
    httplib::Server server;
    server.Get("/feed/CurrentValues.aspx", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 400;
        response.set_content(body, "text/plain; charset=utf-8");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    omba::Settings settings;
    settings.feedBaseAddress = "http://127.0.0.1:" + std::to_string(port) + "/feed/CurrentValues.aspx";
    settings.feedBaseAddressOrigin = omba::FeedAddressOrigin::File;
    omba::app::frmTelvoraXml form(settings);
    form.show();
    WaitForPaint(&form);
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        double shown = -1;
        std::unique_ptr<FirstPaint> paint;
        const auto start = Clock::now();
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            if (!paint) {
                paint = std::make_unique<FirstPaint>(box);
                box->update();
            } else if (paint->painted && shown < 0) {
                shown = Since(start);
                box->done(QMessageBox::Ok);
            }
        });
        poll.start();
        form.cmdAggiorna->click();  // returns once the box is dismissed
        poll.stop();
        times.push_back(shown);
    }
    server.stop();
    serving.join();
    std::printf("Warning of a 400 answer with a 20 MB body, click to painted warning box, median of 5: %.1f ms "
                "(goal <= 1000 ms)\n",
                Median(times));
}

int CompareUpdate(int argc, char** argv) {
    const std::string document = omba::documents::LargeFeedDocument();
    httplib::Server server;
    server.Get("/feed/CurrentValues.aspx", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(document, "text/xml; charset=utf-8");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/feed/CurrentValues.aspx";

    QApplication application(argc, argv);
    omba::Settings settings;
    settings.feedBaseAddress = base;
    settings.feedBaseAddressOrigin = omba::FeedAddressOrigin::File;
    omba::app::frmTelvoraXml form(settings, [](QWidget*, const QString& message) {
        std::fprintf(stderr, "warning: %s\n", message.toUtf8().constData());
    });
    form.show();
    WaitForPaint(&form);

    // The report box alone, at the window's size for it.
    omba::app::ReportBox bare;
    bare.resize(673, 361);
    bare.show();
    WaitForPaint(&bare);

    std::vector<double> totals, exchanges, compositions, displays;
    long peakGrowth = 0;
    for (int round = 0; round < 7; ++round) {
        // The parts alone.
        auto start = Clock::now();
        // The exchange reads the answer into its snapshot as it arrives; the report is rendered after.
        // The answer is read into its stream as it arrives.
        const omba::ExchangeOptions options;
        AnswerStream read;
        omba::HttpGet(base + "?cc=&up=&imei=", options,
                      [&read](long status) -> omba::BodySink* { return status == 200 ? &read : nullptr; });
        exchanges.push_back(Since(start));

        start = Clock::now();
        const std::string report = omba::RenderReport(read.stream->Finish());
        compositions.push_back(Since(start));

        start = Clock::now();
        bare.ShowReport(report);
        WaitForPaint(bare.viewport());
        displays.push_back(Since(start));
        bare.clear();

        // The whole update, from the click to the painted report.
        form.Text1->clear();
        QCoreApplication::processEvents();
        const long rssBefore = omba::bench::StatusKilobytes("VmRSS");
        ResetPeakRss();
        start = Clock::now();
        form.cmdAggiorna->click();
        WaitForPaint(form.Text1->viewport());
        totals.push_back(Since(start));
        peakGrowth = std::max(peakGrowth, omba::bench::StatusKilobytes("VmHWM") - rssBefore);
    }
    server.stop();
    serving.join();

    const double exchange = Median(exchanges), composition = Median(compositions), display = Median(displays);
    const double total = Median(totals);
    std::printf("Update of the largest document (%.1f MB of XML, 32767 elements of each kind), medians of 7:\n",
                document.size() / 1e6);
    std::printf("  exchange and reading %.1f ms, the rest of the composition %.1f ms, ShowReport on a lone report box + paint %.1f ms\n",
                exchange, composition, display);
    std::printf("  window update, click to painted report: %.1f ms\n", total);
    std::printf("ratio update / (exchange + composition + lone display) = %.3f (goal <= 1.15)\n",
                total / (exchange + composition + display));
    std::printf("peak memory growth during the update: %.1f MB (resident)\n\n", peakGrowth / 1024.0);
    MeasureLongWarning();
    return 0;
}

}  // namespace

// With --first-paint-only, the update is not measured.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen", 0);
    const bool firstPaintOnly = argc > 1 && std::strcmp(argv[1], "--first-paint-only") == 0;
    const std::string dir = std::string(argv[0]).substr(0, std::string(argv[0]).rfind('/') + 1);
    std::vector<double> window, bare;
    for (int i = 0; i < 21; ++i) {  // alternating, so that drift of the machine touches both
        window.push_back(RunFirstPaint(dir + "first_paint_window"));
        bare.push_back(RunFirstPaint(dir + "first_paint_bare"));
    }
    std::printf("Start to first paint (platform %s), medians of 21: window %.1f ms, bare Qt window %.1f ms\n",
                std::getenv("QT_QPA_PLATFORM"), Median(window), Median(bare));
    std::printf("ratio window / bare = %.3f (goal <= 1.4)\n", Median(window) / Median(bare));
    if (firstPaintOnly) return 0;
    std::printf("\n");
    return CompareUpdate(argc, argv);
}

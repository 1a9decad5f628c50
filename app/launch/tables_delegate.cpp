/*
 * Owns the CSV store and the main window, and chooses at start between a scripted render and
 * opening the file named on the command line. When TARNIX_TABLES_RENDER_LOG is set, the store's
 * log lines and the delegate's own are appended to that file and echoed to stdout. The window's
 * close guard asks, through a platform alert, whether to save a modified document before the
 * window closes.
 */
#include "tables_delegate.hpp"

#include <QFile>
#include <QPointer>
#include <QProcessEnvironment>
#include <QUrl>

#include <cstdio>

#include "argument_path.hpp"
#include "csv_document_store.hpp"
#include "desktop_platform.hpp"
#include "process_clock.hpp"
#include "tables_window.hpp"

namespace tarnix {

namespace {

const char* const logVariable = "TARNIX_TABLES_RENDER_LOG";
const char* const renderVariable = "TARNIX_TABLES_RENDER";

void printLine(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

}  // namespace

TablesDelegate::TablesDelegate(std::shared_ptr<DesktopPlatform> platform, QObject* parent)
    : QObject(parent),
      platform_(std::move(platform)),
      store_(std::make_unique<CsvDocumentStore>()) {
    store_->setPlatform(platform_);
    window_ = std::make_unique<TablesWindow>(store_.get());
    window_->setCloseGuard([this] { return shouldTerminate(); });
}

TablesDelegate::~TablesDelegate() {
    // The script and the window read the store: they go first.
    render_.reset();
    window_.reset();
}

void TablesDelegate::start(const QStringList& arguments) {
    if (qEnvironmentVariableIsSet(logVariable)) {
        const QString path = qEnvironmentVariable(logVariable);
        // The file append runs only while the delegate still exists; the stdout echo runs either
        // way.
        QPointer<TablesDelegate> self(this);
        store_->setLogSink([self, path](const QString& line) {
            if (self) appendLog(line, path);
            printLine(line);
        });
    }
    // Render mode takes over the whole start: the normal open and its timing log are skipped, and
    // the script opens the file itself.
    if (renderRequested()) {
        render_ = std::make_unique<RenderAutomation>(*store_, renderHooks_);
        render_->start(arguments,
                       RenderPlan::fromEnvironment(QProcessEnvironment::systemEnvironment()));
        return;
    }
    const std::optional<QString> path = argumentPath(arguments);
    if (!path) return;
    QPointer<TablesDelegate> self(this);
    // Set before open() so that the time the document took to open is logged.
    store_->setOnOpen([self] {
        if (!self) return;
        log(QStringLiteral("[tables] document ouvert %1 ms après le démarrage du processus")
                .arg(millisSinceLaunch()));
    });
    store_->open(QUrl::fromLocalFile(*path));
}

bool TablesDelegate::renderRequested() {
    return qEnvironmentVariable(renderVariable) == QStringLiteral("1");
}

void TablesDelegate::openFiles(const QStringList& paths) {
    for (const QString& path : paths) store_->open(QUrl::fromLocalFile(path));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool TablesDelegate::shouldTerminate() {
    if (!store_->isDirty()) return true;
    // Answers follow the button order: 0 saves and quits only if the save left the document
    // unmodified, 1 quits without saving, and any other answer, Cancel included, keeps the window
    // open.
    const int answer = platform_->runAlert(
        {QStringLiteral("Enregistrer les modifications ?"),
         store_->fileName() + QStringLiteral(" comporte des modifications non enregistrées."),
         {QStringLiteral("Enregistrer et quitter"), QStringLiteral("Quitter sans enregistrer"),
          QStringLiteral("Annuler")}});
    if (answer == 0) {
        store_->save();
        return !store_->isDirty();
    }
    return answer == 1;
}

void TablesDelegate::log(const QString& line) {
    // The variable is read again on each call; appendLog opens the file once per line and drops
    // the line silently when it cannot be opened.
    if (qEnvironmentVariableIsSet(logVariable)) appendLog(line, qEnvironmentVariable(logVariable));
    printLine(line);
}

void TablesDelegate::appendLog(const QString& line, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write((line + QLatin1Char('\n')).toUtf8());
}

}  // namespace tarnix

// The Qt Widgets desktop operations, driven headless: the alert's buttons and answers, the open
// panel, the clipboard, and the grid fonts.

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "qt_platform.hpp"
#include "qt_test_main.hpp"

using namespace tarnix;

namespace {

// Runs `act` on the modal dialog of type T as soon as it is shown.
template <typename T>
void whenShown(std::function<void(T*)> act) {
    // The timer has no parent and polls every 10 ms, because the call that shows the dialog blocks
    // in the dialog's own event loop. whenShown must therefore be called before that call, and the
    // timer's ticks then run inside the dialog's loop.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // The timer stops before act runs, so a later tick cannot reach the same dialog while
            // act is still closing it. deleteLater frees the timer once control is back in an
            // event loop.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        }
    });
    timer->start();
}

// Three buttons, so runAlert answers an index from 0 to 2. The escape test expects 2, the index of
// the last button.
const AlertRequest kAlert{
    QStringLiteral("Enregistrer les modifications ?"),
    QStringLiteral("a.csv comporte des modifications non enregistrées."),
    {QStringLiteral("Enregistrer"), QStringLiteral("Abandonner les modifications"),
     QStringLiteral("Rester en édition")}};

}  // namespace

class PlatformTest : public QObject {
    Q_OBJECT

  private slots:
    void alertShowsItsTextsAndButtonsInOrder();
    void alertAnswersTheButtonClicked();
    void escapeAnswersTheLastButton();
    void openPanelAnswersTheChosenFile();
    void openPanelCancelled();
    void exportPanelProposesTheSuggestedFile();
    void clipboardHoldsTheText();
};

void PlatformTest::alertShowsItsTextsAndButtonsInOrder() {
    QtPlatform platform;
    QString text;
    QString informative;
    QStringList buttons;
    // Registered before runAlert, which blocks until a button closes the box. Everything captured
    // by reference is read only after runAlert returns.
    whenShown<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        informative = box->informativeText();
        // In the order the user reads them: by their place in the box, left to right.
        QList<QAbstractButton*> shown = box->buttons();
        // Compares the left edge of each button in screen coordinates, so the check holds whatever
        // order buttons() returns them in.
        std::sort(shown.begin(), shown.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
        });
        for (QAbstractButton* button : shown) buttons.append(button->text());
        // Any click closes the box. Without it runAlert would never return and the test would
        // hang.
        shown.first()->click();
    });
    platform.runAlert(kAlert);
    QCOMPARE(text, kAlert.message);
    QCOMPARE(informative, kAlert.informativeText);
    QCOMPARE(buttons, kAlert.buttons);
}

void PlatformTest::alertAnswersTheButtonClicked() {
    QtPlatform platform;
    // Each round registers a fresh poller, because each runAlert call shows a new box. The lambda
    // clicks the button whose text is kAlert.buttons[chosen], so the answer must equal chosen: 1,
    // for example, for the discard button.
    for (int chosen = 0; chosen < 3; ++chosen) {
        whenShown<QMessageBox>([chosen](QMessageBox* box) {
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == kAlert.buttons.at(chosen)) button->click();
            }
        });
        QCOMPARE(platform.runAlert(kAlert), chosen);
    }
}

void PlatformTest::escapeAnswersTheLastButton() {
    QtPlatform platform;
    // Escape clicks no button, yet the answer is 2, the index of the last button.
    whenShown<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    QCOMPARE(platform.runAlert(kAlert), 2);
}

void PlatformTest::openPanelAnswersTheChosenFile() {
    // The file must exist on disk so the open panel can select it and answer its path.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("choisi.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QtPlatform platform;
    QStringList filters;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        dialog->setDirectory(dir.path());
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    // Empty when the panel is rejected. Here the accepted selection comes back as a local-file
    // URL.
    const std::optional<QUrl> chosen = platform.chooseFileToOpen();
    QVERIFY(chosen);
    QCOMPARE(chosen->toLocalFile(), path);
    QCOMPARE(filters, QtPlatform::openFilters());
    // The first filter offered must include Parquet files.
    QVERIFY(filters.first().contains(QStringLiteral("*.parquet")));
}

void PlatformTest::openPanelCancelled() {
    QtPlatform platform;
    whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QVERIFY(!platform.chooseFileToOpen());
}

// The export panel saves, proposes the suggested name in the suggested folder, answers the
// chosen path, and nothing when cancelled.
void PlatformTest::exportPanelProposesTheSuggestedFile() {
    QTemporaryDir dir;
    const QString suggested = dir.filePath(QStringLiteral("clients (vue).csv"));
    QtPlatform platform;
    // Starts at AcceptOpen, so the compare below proves the panel itself was put in save mode.
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QString proposedName;
    QString proposedFolder;
    whenShown<QFileDialog>([&](QFileDialog* dialog) {
        mode = dialog->acceptMode();
        proposedFolder = dialog->directory().absolutePath();
        const QStringList files = dialog->selectedFiles();
        // An empty selection gives an empty name and fails the compare, instead of reading front()
        // of an empty list.
        proposedName = files.isEmpty() ? QString() : QFileInfo(files.front()).fileName();
        static_cast<QDialog*>(dialog)->accept();
    });
    const std::optional<QString> chosen = platform.chooseExportTarget(suggested);
    QCOMPARE(mode, QFileDialog::AcceptSave);
    QCOMPARE(proposedName, QStringLiteral("clients (vue).csv"));
    QCOMPARE(proposedFolder, QFileInfo(dir.path()).absoluteFilePath());
    // Accepted unchanged, the panel answers the suggested path itself.
    QCOMPARE(chosen, std::optional<QString>(suggested));

    // A second panel on the same platform, rejected this time, answers no path.
    whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QVERIFY(!platform.chooseExportTarget(suggested));
}

void PlatformTest::clipboardHoldsTheText() {
    QtPlatform platform;
    platform.setClipboardText(QStringLiteral("première\nligne"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("première\nligne"));
    // Setting an empty string leaves the clipboard text empty as well.
    platform.setClipboardText(QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
}

TARNIX_QTEST_MAIN(PlatformTest)
#include "platform_test.moc"

/*
 * Implements the desktop operations with modal Qt widgets. Each dialog is built on the stack,
 * parented to the tracked window while it still exists, and run with exec(). Its answer is then
 * turned into the interface's result: a button index, or an optional that is empty on cancel. The
 * clipboard call goes straight to the application clipboard.
 */
#include "qt_platform.hpp"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace tarnix {

int QtPlatform::runAlert(const AlertRequest& alert) {
    QMessageBox box(window_.data());
    box.setIcon(QMessageBox::Warning);
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    // One role for every button keeps them in the order given; the first is the default and
    // Escape answers with the last, the choice that changes nothing.
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons) {
        buttons.append(box.addButton(title, QMessageBox::ActionRole));
    }
    if (!buttons.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
        box.setEscapeButton(buttons.back());
    }
    box.exec();
    // indexOf gives -1 for any button outside the list, a null clickedButton() included, and
    // always gives -1 when no buttons were given. With the escape button set, Escape gives the
    // last index.
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

// The first filter repeats every extension of the others, so all readable kinds show together. As
// the first entry, it is the one selected when the panel opens.
QStringList QtPlatform::openFilters() {
    return {QStringLiteral("Tableaux (*.csv *.tsv *.tab *.txt *.text *.parquet)"),
            QStringLiteral("Valeurs séparées par des virgules (*.csv)"),
            QStringLiteral("Valeurs séparées par des tabulations (*.tsv *.tab)"),
            QStringLiteral("Texte brut (*.txt *.text)"), QStringLiteral("Parquet (*.parquet)")};
}

std::optional<QUrl> QtPlatform::chooseFileToOpen() {
    QFileDialog dialog(window_.data());
    // ExistingFile limits the answer to a single file that already exists.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(openFilters());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QList<QUrl> urls = dialog.selectedUrls();
    // A cancelled panel and an accepted one with no selection both come back as none.
    if (urls.isEmpty()) return std::nullopt;
    return urls.front();
}

std::optional<QString> QtPlatform::chooseExportTarget(const QString& suggested) {
    QFileDialog dialog(window_.data());
    dialog.setWindowTitle(QStringLiteral("Exporter la vue"));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Valeurs séparées par des virgules (*.csv)")});
    // A typed name without a suffix gets .csv appended: "vue" is returned as "vue.csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

void QtPlatform::setClipboardText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

}  // namespace tarnix

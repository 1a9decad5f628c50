// The store facade: construction, hooks, the properties the views write, opening and closing, and
// the operations each controller carries out.

#include "csv_document_store.hpp"

#include "store_parts.hpp"

namespace tarnix {
namespace {

// Opening another file would drop unsaved edits: ask first, as leaving edit mode does.
bool resolveUnsavedEdits(CsvDocumentStore& store, DesktopPlatform* platform) {
    // With no unsaved edits there is nothing to ask, so opening goes ahead without an alert.
    if (!store.isDirty()) return true;
    const AlertRequest alert{
        QStringLiteral("Enregistrer les modifications ?"),
        QStringLiteral("%1 comporte des modifications non enregistrées.").arg(store.fileName()),
        {QStringLiteral("Enregistrer"), QStringLiteral("Abandonner les modifications"),
         QStringLiteral("Annuler")}};
    // Without a platform the choice is -1, which matches no button, so the function returns false
    // and the open is dropped while the edits stay. The buttons map to 0 for save, 1 for discard
    // and 2 for cancel.
    const int choice = platform ? platform->runAlert(alert) : -1;
    if (choice == 0) {
        // Saving can be refused, for example when the file changed on disk. isDirty then stays
        // true and the open is abandoned, so no edit is lost.
        store.save();
        return !store.isDirty();
    }
    if (choice == 1) {
        // The edits are thrown away before the caller closes the document, so close drops no
        // unsaved work.
        store.discardEdits();
        return true;
    }
    // Cancel (2) or a dismissed alert (-1) keeps the current document as it is.
    return false;
}

}  // namespace

CsvDocumentStore::CsvDocumentStore(std::shared_ptr<DesktopPlatform> platform, QObject* parent)
    : QObject(parent), parts_(std::make_unique<Parts>(*this, state_)) {
    parts_->core.platform = std::move(platform);
    // This message is shown until a first file is opened.
    state_.view.statusText = QStringLiteral("Ouvrez un fichier .csv ou .parquet (⌘O)");
}

CsvDocumentStore::~CsvDocumentStore() {
    // Views may still be connected; they must not read a store that is going away.
    blockSignals(true);
    close();
}

void CsvDocumentStore::setOnOpen(std::function<void()> hook) {
    // Each setter replaces the previous hook or provider, and an empty function is stored as
    // given.
    parts_->core.onOpen = std::move(hook);
}

void CsvDocumentStore::setLogSink(std::function<void(const QString&)> sink) {
    parts_->core.logSink = std::move(sink);
}

void CsvDocumentStore::setTopVisibleRow(std::function<qint64()> provider) {
    parts_->core.topVisibleRow = std::move(provider);
}

void CsvDocumentStore::setPlatform(std::shared_ptr<DesktopPlatform> platform) {
    parts_->core.platform = std::move(platform);
}

bool CsvDocumentStore::hasDocument() const {
    // A document counts as open while the core holds an engine table, whether or not a path is
    // known.
    return parts_->core.table() != nullptr;
}

// Opening and closing.

void CsvDocumentStore::open(const QUrl& url) {
    // The question comes first, then the old document is closed, then the new one opened. Refusing
    // the question leaves the old document untouched.
    if (!resolveUnsavedEdits(*this, parts_->core.platform.get())) return;
    close();
    parts_->document.open(url);
}

void CsvDocumentStore::openPanel() {
    DesktopPlatform* platform = parts_->core.platform.get();
    if (!platform) return;
    // A cancelled panel yields no URL, and then nothing happens.
    if (const std::optional<QUrl> url = platform->chooseFileToOpen()) open(*url);
}

void CsvDocumentStore::reopen() {
    const std::optional<QString>& path = parts_->core.documentPath;
    // Reopening needs both an open table and a known path; otherwise the call does nothing.
    if (!hasDocument() || !path) return;
    // Going through open means unsaved edits get the same question, and the old table is closed
    // first.
    open(QUrl::fromLocalFile(*path));
}

void CsvDocumentStore::offerReopen() {
    DesktopPlatform* platform = parts_->core.platform.get();
    // The call asks nothing unless a document is open, it changed on disk and a platform can show
    // the alert.
    if (!hasDocument() || !state_.doc.changedOnDisk || !platform) return;
    const int answer = platform->runAlert(
        {QStringLiteral("Le fichier a été modifié sur le disque"),
         QStringLiteral("Un autre programme a modifié %1 depuis son ouverture. Le rouvrir pour "
                        "lire sa version actuelle ?")
             .arg(state_.doc.fileName),
         {QStringLiteral("Rouvrir"), QStringLiteral("Plus tard")}});
    // Answering "Plus tard" (1) or dismissing the alert leaves the stale document open, and
    // changedOnDisk stays set.
    if (answer == 0) reopen();
}

void CsvDocumentStore::close() {
    parts_->close();
}

// Properties written by the views.

void CsvDocumentStore::setStatsInline(bool value) {
    parts_->core.assign(state_.view.statsInline, value, &CsvDocumentStore::statsInlineChanged);
}

void CsvDocumentStore::setBarMode(SearchBarMode mode) {
    parts_->core.assign(state_.view.barMode, mode, &CsvDocumentStore::barModeChanged);
}

void CsvDocumentStore::setFindQuery(const QString& query) {
    // Storing the query only announces it through findQueryUpdated; the find itself is driven by
    // findQueryChanged().
    parts_->core.assign(state_.view.findQuery, query, &CsvDocumentStore::findQueryUpdated);
}

void CsvDocumentStore::setGoToText(const QString& text) {
    parts_->core.assign(state_.view.goToText, text, &CsvDocumentStore::goToTextChanged);
}

void CsvDocumentStore::setStatusText(const QString& text) {
    parts_->core.setStatus(text);
}

void CsvDocumentStore::setSelectedCell(std::optional<CsvCellAddress> cell) {
    // Unlike the other writable properties, the selection goes through the find controller instead
    // of a plain assign.
    parts_->find.select(cell);
}

qint64 CsvDocumentStore::sourceRowOf(qint64 displayRow) const {
    return parts_->core.sourceRowOf(displayRow);
}

std::optional<qint64> CsvDocumentStore::displayRowIfShown(qint64 sourceRow) const {
    return parts_->core.displayRowIfShown(sourceRow);
}

// Sorting.

void CsvDocumentStore::toggleSort(qint64 column) {
    parts_->sort.toggle(column);
}

void CsvDocumentStore::applySort(std::optional<CsvSort> sort) {
    parts_->sort.apply(sort);
}

// Find and go-to.

void CsvDocumentStore::findQueryChanged() {
    parts_->find.queryChanged();
}

void CsvDocumentStore::startFind() {
    parts_->find.start();
}

bool CsvDocumentStore::findStartPending() const {
    return parts_->find.startPending();
}

void CsvDocumentStore::step(bool forward, bool announceWrap) {
    parts_->find.step(forward, announceWrap);
}

RowMatch CsvDocumentStore::rowMatch(qint64 row) const {
    return parts_->find.rowMatch(row);
}

QString CsvDocumentStore::findSummary() const {
    return parts_->find.summary();
}

void CsvDocumentStore::setFindColumn(std::optional<qint64> column) {
    parts_->find.setColumn(column);
}

void CsvDocumentStore::closeBar() {
    // Both bars are shut: the go-to is cancelled first, then the find bar closes.
    parts_->goTo.cancel();
    parts_->find.closeBar();
}

void CsvDocumentStore::showFind() {
    // The find bar opens only with a document. showGoTo has no check here, so any condition is the
    // go-to controller's.
    if (hasDocument()) parts_->find.showBar();
}

void CsvDocumentStore::showGoTo() {
    parts_->goTo.showBar();
}

void CsvDocumentStore::submitGoTo() {
    parts_->goTo.submit();
}

// Filters.

void CsvDocumentStore::addFilter(qint64 column, const FilterKind& kind) {
    parts_->filter.add(column, kind);
}

void CsvDocumentStore::removeFilter(qint64 id) {
    parts_->filter.remove(id);
}

void CsvDocumentStore::clearFilters() {
    parts_->filter.clear();
}

void CsvDocumentStore::filterFromFind() {
    parts_->filter.addFromFind();
}

QString CsvDocumentStore::filterTitle(const FilterPredicate& predicate) const {
    return parts_->filter.title(predicate);
}

// Column statistics.

void CsvDocumentStore::showStats(qint64 column) {
    parts_->stats.show(column);
}

void CsvDocumentStore::closeStats() {
    parts_->stats.close();
}

// Export.

void CsvDocumentStore::exportView() {
    parts_->exports.exportView();
}

void CsvDocumentStore::exportViewTo(const QString& path) {
    parts_->exports.exportTo(path);
}

void CsvDocumentStore::cancelExport() {
    parts_->exports.cancel();
}

QString CsvDocumentStore::suggestedExportPath() const {
    return parts_->exports.suggestedPath();
}

}  // namespace tarnix

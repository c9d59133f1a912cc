/*
 * Adds up the per-file row counts of a run and answers yes-or-no questions over its files; every
 * method walks the whole `files` list, so an empty list gives 0 or false.
 */
#include "import/ImportOutcome.h"

#include <algorithm>
#include <numeric>

namespace quenlow {

namespace {

// Takes a pointer to a FileOutcome member and totals it from a qint64 zero, so for example rows
// sent of 3, 0 and 5 give 8.
template <class Field> qint64 Sum(const QList<FileOutcome>& files, Field field) {
    return std::accumulate(files.begin(), files.end(), qint64(0),
                           [&](qint64 total, const FileOutcome& file) { return total + file.*field; });
}

} // namespace

qint64 RunOutcome::rowsSent() const {
    return Sum(files, &FileOutcome::rowsSent);
}
qint64 RunOutcome::rowsRefused() const {
    return Sum(files, &FileOutcome::rowsRefused);
}
qint64 RunOutcome::rowsNotSent() const {
    return Sum(files, &FileOutcome::rowsNotSent);
}
qint64 RunOutcome::rowsInDoubt() const {
    return Sum(files, &FileOutcome::rowsInDoubt);
}

qint64 RunOutcome::rowsCut() const {
    return Sum(files, &FileOutcome::rowsCut);
}
qint64 RunOutcome::rowsPadded() const {
    return Sum(files, &FileOutcome::rowsPadded);
}

int RunOutcome::filesSkipped() const {
    return int(std::count_if(files.begin(), files.end(), [](const FileOutcome& file) {
        // A file counts once even when it was both skipped and stopped.
        return file.kind == FileOutcome::Kind::Skipped || file.stop != FileStop::None;
    }));
}

bool RunOutcome::anySkipped() const {
    // A file the load ledger holds as loaded, or another loader is loading, is in good hands.
    return std::any_of(files.begin(), files.end(), [](const FileOutcome& file) {
        // A ledger skip with no stopped load to finish counts as in hand too, and a file that only
        // stopped never counts here.
        return file.kind == FileOutcome::Kind::Skipped && file.skip != FileSkip::AlreadyLoaded &&
               file.skip != FileSkip::BeingLoaded && file.skip != FileSkip::NoLoadToFinish;
    });
}

bool RunOutcome::connectionFailed() const {
    return std::any_of(files.begin(), files.end(),
                       [](const FileOutcome& file) { return file.connectionFailed; });
}

} // namespace quenlow

/*
 * Appends each URL that Qt dispatches for one scheme to a list, in arrival order.
 */
#include "common/UrlRecorder.h"

#include <QDesktopServices>

namespace havlorn::test {

UrlRecorder::UrlRecorder(const QString& scheme) : scheme_(scheme) {
    // Qt looks the slot up by this string at run time, so renaming open() must change it too.
    QDesktopServices::setUrlHandler(scheme_, this, "open");
}

UrlRecorder::~UrlRecorder() { QDesktopServices::unsetUrlHandler(scheme_); }

void UrlRecorder::open(const QUrl& url) { urls_.push_back(url); }

} // namespace havlorn::test

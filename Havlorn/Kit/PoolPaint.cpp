/*
 * Hands the paint to a pool thread and blocks until it has finished.
 */
#include "Havlorn/Kit/PoolPaint.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

namespace havlorn::Kit {

void paintInPool(const std::function<void()>& paint) {
    QThreadPool* pool = QThreadPool::globalInstance();
    // A pool thread waiting for another could block forever in a full pool, so it paints directly.
    if (!pool || pool->contains(QThread::currentThread())) {
        paint();
        return;
    }
    QSemaphore done;
    // Capturing by reference holds because this frame waits below.
    pool->start([&] {
        paint();
        done.release();
    });
    done.acquire();
}

} // namespace havlorn::Kit

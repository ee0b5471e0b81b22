/*
 * Builds, uses and destroys a station on a worker thread by queueing lambdas to a context object
 * that lives there.
 */
#include "station/station_thread.h"

#include "station/windowless_station.h"

StationThread::StationThread(const Factory& make, QObject* parent) : QObject(parent) {
    thread_.setObjectName(QStringLiteral("station"));
    // It has no parent because Qt does not move an object with a parent to another thread; the
    // finished signal deletes it instead.
    context_ = new QObject;
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
    QMetaObject::invokeMethod(
        context_, [this, &make] { station_ = make(); }, Qt::BlockingQueuedConnection);
}

StationThread::~StationThread() {
    // The station's objects (timers, socket notifiers) belong to its thread and go there.
    QMetaObject::invokeMethod(
        context_, [this] { station_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void StationThread::call(const std::function<void(WindowlessStation&)>& work) {
    Q_ASSERT(QThread::currentThread() != &thread_);
    QMetaObject::invokeMethod(
        context_, [this, &work] { work(*station_); }, Qt::BlockingQueuedConnection);
}

void StationThread::post(const std::function<void(WindowlessStation&)>& work) {
    // The lambda copies work, since the caller's function may be gone before it runs; call() can
    // hold a reference because it blocks.
    QMetaObject::invokeMethod(
        context_, [this, work] { work(*station_); }, Qt::QueuedConnection);
}

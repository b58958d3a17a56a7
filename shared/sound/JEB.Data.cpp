/*
 * Runs the public calls of a pipeline stage under its lock and hands the work to Safe... methods,
 * which a transmitter forwards to its source, if it has one.
 */
#include "shared/sound/JEB.Data.h"

ZOLV_CLASS_IMPL(TJEBDataSource)
ZOLV_CLASS_IMPL(TJEBDataTransmitter)

void TJEBDataSource::Flush() {
    TVUXLockGuard guard(lock_);
    SafeFlush();
}

void TJEBDataSource::SetFormat(const TJEBStreamFormat& format) {
    TVUXLockGuard guard(lock_);
    if (format == format_) return;
    // Stored before the notification, because overrides read format_ to rebuild themselves or to
    // pass it on to their source.
    format_ = format;
    SafeFormatChanged();
}

void TJEBDataTransmitter::SetSource(TJEBDataSource* source) {
    TVUXLockGuard guard(lock_);
    if (source == source_) return;
    source_ = source;
    SafeUpdateSourceFormat();
}

void TJEBDataTransmitter::GetData(TJEBSamples& samples) {
    TVUXLockGuard guard(lock_);
    if (source_) source_->GetData(samples);
}

void TJEBDataTransmitter::Prebuffering() {
    TVUXLockGuard guard(lock_);
    if (source_) source_->Prebuffering();
}

void TJEBDataTransmitter::SafeFlush() {
    if (source_) source_->Flush();
}

void TJEBDataTransmitter::SafeFormatChanged() {
    TJEBDataSource::SafeFormatChanged();
    SafeUpdateSourceFormat();
}

void TJEBDataTransmitter::SafeUpdateSourceFormat() {
    if (source_) source_->SetFormat(format_);
}

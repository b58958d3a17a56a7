#pragma once
// Pipeline stages. The sound engine pulls: the output device asks the stage in front of it for
// frames, that stage asks its source, and so on back to the decoders. Formats travel the other
// way: setting a stage's format sets its source's format, one SetFormat after another.
//
// Threading story: every stage has its own re-entrant lock. GetData and Prebuffering of a
// transmitter hold its lock while they call the source, so locks are always taken from the
// device end toward the decoders and never the other way. Flush and SetFormat take the same
// lock. Methods named Safe... run with the stage's lock already held. The per-block path
// (GetData) takes uncontended locks (one atomic exchange) and allocates nothing.

#include "runtime/foundation/VUX.Classes.h"
#include "runtime/foundation/VUX.Threading.h"
#include "shared/sound/JEB.Samples.h"
#include "shared/sound/JEB.Types.h"

class TJEBDataSource : public TVUXUnknownObject {
    ZOLV_CLASS(TJEBDataSource, TVUXUnknownObject)
public:
    TJEBDataSource() = default;

    const TJEBStreamFormat& StreamFormat() const { return format_; }
    TVUXCriticalSection& Lock() { return lock_; }

    void Flush();
    // A format equal to the current one (byte for byte) does nothing.
    void SetFormat(const TJEBStreamFormat& format);
    // Appends frames in the stage's format; a stage appends what it has and may leave it short.
    virtual void GetData(TJEBSamples& samples) = 0;
    // A chance to decode ahead outside the device thread.
    virtual void Prebuffering() {}

protected:
    virtual void SafeFlush() {}
    virtual void SafeFormatChanged() {}

    TJEBStreamFormat format_;
    TVUXCriticalSection lock_;
};

// A stage with one source (not owned, may be nil).
class TJEBDataTransmitter : public TJEBDataSource {
    ZOLV_CLASS(TJEBDataTransmitter, TJEBDataSource)
public:
    TJEBDataSource* Source() const { return source_; }
    void SetSource(TJEBDataSource* source);

    void GetData(TJEBSamples& samples) override;
    void Prebuffering() override;

protected:
    void SafeFlush() override;
    void SafeFormatChanged() override;
    // Gives the source this stage's format; stages that change the format on the way override it.
    virtual void SafeUpdateSourceFormat();

    TJEBDataSource* source_ = nullptr;
};

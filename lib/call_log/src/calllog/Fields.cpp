/*
 * Describes the call-log tables as fixed sequences of named columns tied to record members, and
 * leaves it to a visitor what happens to each column. A Fields overload drives a Walk, which drops
 * the columns outside the selection and hands the rest to the FieldVisitor by reference.
 * StatementBinder consumes that sequence by position, while RowReader looks columns up by name, so
 * one list serves both writing and reading. Positional binding is right only when the SQL text
 * came from the same overload and selection. JoinColumns turns collected names into SQL fragments.
 */
#include "calllog/db/Fields.h"

#include <cmath>
#include <stdexcept>

namespace calllog::db {
namespace {

// Presents one table's columns by the selection, converting members whose
// type is not a stored kind through a temporary that is written back even
// when the visitor throws.
class Walk {
public:
    // Keeps a reference to the visitor, so a Walk must not outlive it; the overloads below use it
    // as a local.
    Walk(FieldVisitor& visitor, FieldSelection selection)
        : m_visitor(visitor), m_selection(selection) {}

    // The final argument tells the visitor that the column belongs to the key; the value methods
    // below pass false.
    void Key64(const char* name, std::int64_t& value) {
        if (Keys())
            m_visitor.Key64(name, value, true);
    }
    void Key32(const char* name, std::int32_t& value) {
        if (Keys())
            m_visitor.Key32(name, value, true);
    }
    void Flag(const char* name, bool& value) {
        if (Values())
            m_visitor.Flag(name, value, false);
    }
    void Int32(const char* name, std::int32_t& value) {
        if (Values())
            m_visitor.Int32(name, value, false);
    }
    void Int64(const char* name, std::int64_t& value) {
        if (Values())
            m_visitor.Int64(name, value, false);
    }
    void Real(const char* name, double& value) {
        if (Values())
            m_visitor.Real(name, value, false);
    }
    void Text(const char* name, std::string& value) {
        if (Values())
            m_visitor.Text(name, value, false);
    }
    // Stores a time as a real number of seconds. The visitor works on the temporary, and the
    // guard's destructor carries a changed value back into the member.
    void Time(const char* name, zor::base::NtpTime& value) {
        if (!Values())
            return;
        double seconds = value.TotalSeconds();
        // Declared after the temporary so that it is destroyed first, while seconds is still
        // alive. It runs on normal return and during unwinding alike.
        WriteBack guard([&] {
            const double now = value.TotalSeconds();
            // A visitor that only reads leaves the member untouched, so binding a time does not
            // replace it by a value that went through a double.
            if (seconds != now || std::isnan(seconds) || std::isnan(now)) {
                value.SetTimeSeconds(seconds);
            }
        });
        m_visitor.Real(name, seconds, false);
    }
    // An enumeration or integer member stored as Int32.
    template <class T>
    void Code(const char* name, T& value) {
        if (!Values())
            return;
        std::int32_t code = static_cast<std::int32_t>(value);
        WriteBack guard([&] {
            // The comparison is made in the stored kind, so a member is assigned only after the
            // visitor has really changed the code.
            if (code != static_cast<std::int32_t>(value))
                value = static_cast<T>(code);
        });
        m_visitor.Int32(name, code, false);
    }
    // An unsigned 32-bit member: stored at its full width, never negative.
    void Unsigned(const char* name, std::uint32_t& value) {
        if (!Values())
            return;
        // Widening keeps large counters positive: 3000000000 is stored as 3000000000, where a
        // signed 32-bit column value would read -1294967296.
        std::int64_t wide = value;
        WriteBack guard([&] {
            if (wide != static_cast<std::int64_t>(value))
                value = static_cast<std::uint32_t>(wide);
        });
        m_visitor.Int64(name, wide, false);
    }

private:
    // Runs a callable when its scope ends. The callable captures locals by reference, so a guard
    // has to stay in the block that owns them. An exception escaping from it would terminate the
    // program, because destructors are noexcept by default.
    template <class F>
    struct WriteBack {
        explicit WriteBack(F f) : run(f) {}
        ~WriteBack() { run(); }
        F run;
    };

    // AllFields satisfies both tests, so a full walk shows keys and values in the order in which
    // the overload lists them.
    bool Keys() const { return m_selection == AllFields || m_selection == KeyFields; }
    bool Values() const { return m_selection == AllFields || m_selection == ValueFields; }

    FieldVisitor& m_visitor;
    FieldSelection m_selection;
};

}  // namespace

// Presents the CallInfo row. The id comes first, so a reader fills it before any other member.
void Fields(FieldVisitor& visitor, CallLogRecord& record, FieldSelection selection) {
    Walk w(visitor, selection);
    w.Key64("id", record.id);
    // A key walk needs only the id, so it works for a record that has no call information. The
    // values need record.info, and without it the walk throws before the first of them.
    if (selection == KeyFields)
        return;
    if (!record.info)
        throw std::invalid_argument("call log record without call information");
    EndpointObject::CallInfo& c = *record.info;
    // The names go into the SQL text and into the lookup by RowReader as written here, so renaming
    // one means changing the table as well. The member names are free to differ, as with endTime
    // and the column "finish".
    w.Flag("outbound", c.outbound);
    w.Text("callID", c.callId);
    w.Text("localURL", c.localUrl);
    w.Text("localDisplayName", c.localDisplayName);
    w.Text("localAddress", c.localAddress);
    w.Text("remoteURL", c.remoteUrl);
    w.Text("remoteDisplayName", c.remoteDisplayName);
    w.Text("remoteAddress", c.remoteAddress);
    w.Text("remoteContact", c.remoteContact);
    w.Time("start", c.startTime);
    w.Time("accept", c.acceptTime);
    w.Time("finish", c.endTime);
    w.Text("sipConnection", c.sipConnection);
    w.Code("lastError", c.error);
    w.Text("previousCallID", c.previousCallId);
    w.Flag("synchronizationPending", c.synchronizationPending);
    w.Text("metaData", c.metaData);
    w.Flag("isSecured", c.secured);
    w.Int64("receiveBitrate", c.receiveBitrate);
    w.Int64("sendBitrate", c.sendBitrate);
}

// Presents a SignalingInfo row, whose key is the call's id alone; key.key is not visited. With
// nine value columns, an update binds them as parameters 1 to 9 and call_id as 10.
void Fields(FieldVisitor& visitor, RowKey& key, EndpointObject::SignalingInfo& s,
            FieldSelection selection) {
    Walk w(visitor, selection);
    w.Key64("call_id", key.callId);
    w.Code("sipInviteResponseCode", s.inviteResponseCode);
    w.Text("sipInviteResponseMessage", s.inviteResponseMessage);
    w.Code("sipInviteWarnCode", s.warningCode);
    w.Text("sipInviteWarnMessage", s.warningMessage);
    w.Text("sipInviteWarnHost", s.warningHost);
    w.Text("sipRoute", s.sipRoute);
    w.Text("sipVias", s.sipVias);
    w.Text("remoteSIPServer", s.remoteSipServer);
    w.Text("remoteSIPUserAgent", s.remoteSipUserAgent);
}

// Presents a MediaInfo row, one for a call, keyed by call_id alone.
void Fields(FieldVisitor& visitor, RowKey& key, EndpointObject::MediaInfo& m,
            FieldSelection selection) {
    Walk w(visitor, selection);
    w.Key64("call_id", key.callId);
    w.Text("audioCaptureDevice", m.audioCaptureDevice);
    w.Int64("audioTransmitSamplingRate", m.audioTransmitSamplingRate);
    w.Text("audioPlaybackDevice", m.audioPlaybackDevice);
    w.Int64("audioReceiveSamplingRate", m.audioReceiveSamplingRate);
    w.Text("videoCaptureDevice", m.videoCaptureDevice);
    w.Int32("videoCaptureWidth", m.videoCaptureWidth);
    w.Int32("videoCaptureHeight", m.videoCaptureHeight);
    w.Int64("videoCapturePictureAspectRatioNum", m.videoCapturePictureAspectRatioNum);
    w.Int64("videoCapturePictureAspectRatioDenom", m.videoCapturePictureAspectRatioDenom);
    w.Real("videoCaptureNominalRate", m.videoCaptureNominalRate);
    w.Real("videoCaptureCurrentRate", m.videoCaptureCurrentRate);
    w.Real("videoCaptureAverageRate", m.videoCaptureAverageRate);
    w.Text("videoPlaybackMethod", m.videoPlaybackMethod);
    w.Int32("videoPlaybackWidth", m.videoPlaybackWidth);
    w.Int32("videoPlaybackHeight", m.videoPlaybackHeight);
    w.Int64("videoPlaybackPictureAspectRatioNum", m.videoPlaybackPictureAspectRatioNum);
    w.Int64("videoPlaybackPictureAspectRatioDenom", m.videoPlaybackPictureAspectRatioDenom);
    w.Real("videoPlaybackCurrentRate", m.videoPlaybackCurrentRate);
    w.Real("videoPlaybackAverageRate", m.videoPlaybackAverageRate);
    // The secondary video is the presentation.
    w.Text("secondaryVideoCaptureDevice", m.presentationVideoCaptureDevice);
    w.Int32("secondaryVideoCaptureWidth", m.presentationVideoCaptureWidth);
    w.Int32("secondaryVideoCaptureHeight", m.presentationVideoCaptureHeight);
    w.Int64("secondaryVideoCapturePictureAspectRatioNum",
            m.presentationVideoCapturePictureAspectRatioNum);
    w.Int64("secondaryVideoCapturePictureAspectRatioDenom",
            m.presentationVideoCapturePictureAspectRatioDenom);
    w.Real("secondaryVideoCaptureNominalRate", m.presentationVideoCaptureNominalRate);
    w.Real("secondaryVideoCaptureCurrentRate", m.presentationVideoCaptureCurrentRate);
    w.Real("secondaryVideoCaptureAverageRate", m.presentationVideoCaptureAverageRate);
    w.Text("secondaryVideoPlaybackMethod", m.presentationVideoPlaybackMethod);
    w.Int32("secondaryVideoPlaybackWidth", m.presentationVideoPlaybackWidth);
    w.Int32("secondaryVideoPlaybackHeight", m.presentationVideoPlaybackHeight);
    w.Int64("secondaryVideoPlaybackPictureAspectRatioNum",
            m.presentationVideoPlaybackPictureAspectRatioNum);
    w.Int64("secondaryVideoPlaybackPictureAspectRatioDenom",
            m.presentationVideoPlaybackPictureAspectRatioDenom);
    w.Real("secondaryVideoPlaybackCurrentRate", m.presentationVideoPlaybackCurrentRate);
    w.Real("secondaryVideoPlaybackAverageRate", m.presentationVideoPlaybackAverageRate);
    w.Text("videoCaptureFormat", m.videoCaptureFormat);
    w.Real("microphoneAudioLevel", m.micAudioLevel);
    w.Real("residualEcho", m.residualEcho);
    w.Real("echoAttenuation", m.echoAttenuation);
    w.Real("echoCoupling", m.echoCoupling);
    w.Int64("AudioEchoCancelationResets", m.AECResets);
}

// Presents a StreamInfo row. The key has two columns, and their order here is the order in which
// LoadChild binds them.
void Fields(FieldVisitor& visitor, RowKey& key, EndpointObject::RTPStreamInfo& s,
            FieldSelection selection) {
    Walk w(visitor, selection);
    w.Key64("call_id", key.callId);
    w.Key32("stream_type", key.key);
    w.Flag("initialized", s.initialized);
    // Code copies the port through an Int32 temporary, whatever integer type the member has.
    w.Code("localPort", s.localRTPPort);
    w.Text("remoteHost", s.remoteIP);
    w.Code("remotePort", s.remoteRTPPort);
}

// Presents the momentary figures of one stream direction as reals. The key's second column is a
// statistics key derived from the stream key, which keeps the receiving and sending rows of one
// stream apart.
void Fields(FieldVisitor& visitor, RowKey& key, EndpointObject::RTPStatisticsInfo& s,
            FieldSelection selection) {
    Walk w(visitor, selection);
    w.Key64("call_id", key.callId);
    w.Key32("type", key.key);
    w.Text("codec", s.codec);
    w.Real("WireRate", s.wireDataRate);
    w.Real("PayloadRate", s.payloadDataRate);
    w.Real("FrameRate", s.frameRate);
    w.Real("PacketRate", s.packetRate);
    w.Real("Jitter", s.jitter);
    w.Real("LostPackets", s.lostPackets);
    w.Real("LatePackets", s.latePackets);
    w.Real("RestoredPackets", s.restoredPackets);
    w.Real("DroppedPackets", s.droppedPackets);
    w.Real("DroppedFrames", s.droppedFrames);
    w.Real("SkippedFrames", s.skippedFrames);
    w.Real("DroppedEncyptedPackets", s.droppedEncryptedPackets);
    w.Real("ProtectedPayloadRate", s.protectedPayloadDataRate);
}

// Presents the accumulated figures of one stream direction. Counters take the 64-bit path through
// Unsigned, and the duration is stored in seconds.
void Fields(FieldVisitor& visitor, RowKey& key, EndpointObject::RTPTotalInfo& t,
            FieldSelection selection) {
    Walk w(visitor, selection);
    w.Key64("call_id", key.callId);
    w.Key32("type", key.key);
    w.Unsigned("Frames", t.frames);
    w.Unsigned("Packets", t.packets);
    // Only the 32-bit kilobyte counts are stored. The 64-bit byte totals have no column, and
    // RecordMapper::Load computes them again from these.
    w.Unsigned("WireKBytes", t.wireBytes);
    w.Unsigned("PayloadKBytes", t.payloadBytes);
    w.Time("Duration", t.duration);
    w.Unsigned("LostPackets", t.lostPackets);
    w.Unsigned("LatePackets", t.latePackets);
    w.Unsigned("RestoredPackets", t.restoredPackets);
    w.Unsigned("DroppedPackets", t.droppedPackets);
    w.Unsigned("DroppedFrames", t.droppedFrames);
    w.Unsigned("SkippedFrames", t.skippedFrames);
    w.Unsigned("DroppedEncyptedPackets", t.droppedEncryptedPackets);
}

// Binds a zero key as NULL. On insert, SQLite then assigns the row id if the column is an integer
// primary key; in a where clause, "= NULL" is never true, so an update with a zero id changes no
// row.
void StatementBinder::Key64(const char*, std::int64_t& value, bool) {
    // SQLite numbers parameters from 1, so the count goes up before the bind. It carries on over
    // several walks with one binder, which Update relies on.
    ++m_count;
    if (value == 0) {
        m_statement.bindNull(m_count);
    } else {
        m_statement.bind(m_count, static_cast<long long>(value));
    }
}

// Follows the same rule as the 64-bit key: zero becomes NULL.
void StatementBinder::Key32(const char*, std::int32_t& value, bool) {
    ++m_count;
    if (value == 0) {
        m_statement.bindNull(m_count);
    } else {
        m_statement.bind(m_count, static_cast<int>(value));
    }
}

// SQLite has no boolean storage class, so a flag is stored as 1 or 0.
void StatementBinder::Flag(const char*, bool& value, bool) {
    m_statement.bind(++m_count, value ? 1 : 0);
}

void StatementBinder::Int32(const char*, std::int32_t& value, bool) {
    m_statement.bind(++m_count, static_cast<int>(value));
}

void StatementBinder::Int64(const char*, std::int64_t& value, bool) {
    m_statement.bind(++m_count, static_cast<long long>(value));
}

void StatementBinder::Real(const char*, double& value, bool) {
    m_statement.bind(++m_count, value);
}

void StatementBinder::Text(const char*, std::string& value, bool) {
    m_statement.bind(++m_count, std::string_view(value));
}

// Finds the column by name, so the order of columns in "select *" does not matter. The second
// argument is the value a NULL column gives.
void RowReader::Key64(const char* name, std::int64_t& value, bool) {
    value = m_query.getInt64Field(name, 0);
}

void RowReader::Key32(const char* name, std::int32_t& value, bool) {
    value = m_query.getIntField(name, 0);
}

void RowReader::Flag(const char* name, bool& value, bool) {
    // Any number other than zero reads as true.
    value = m_query.getIntField(name, 0) != 0;
}

void RowReader::Int32(const char* name, std::int32_t& value, bool) {
    value = m_query.getIntField(name, 0);
}

void RowReader::Int64(const char* name, std::int64_t& value, bool) {
    value = m_query.getInt64Field(name, 0);
}

void RowReader::Real(const char* name, double& value, bool) {
    value = m_query.getFloatField(name, 0.0);
}

void RowReader::Text(const char* name, std::string& value, bool) {
    value = m_query.getTextField(name);
}

// Appends the suffix to each name and puts the separator between the results. The names call_id
// and type with "=?" and " AND " give "call_id=? AND type=?"; an empty list gives an empty string.
std::string JoinColumns(const std::vector<std::string>& names, const std::string& suffix,
                        const std::string& separator) {
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty())
            joined += separator;
        joined += name;
        joined += suffix;
    }
    return joined;
}

}  // namespace calllog::db

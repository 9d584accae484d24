#ifndef VTKIT_SESSION_IMEDIASESSLISTENER_H
#define VTKIT_SESSION_IMEDIASESSLISTENER_H

namespace VTKIT {

class MediaSession;

// How a media session tells its call entity about its media.
class IMediaSessListener {
public:
    virtual ~IMediaSessListener() {}

    // nEvent 0: pSession received its first non-empty media unit. Called on the driver thread that
    // services the session's unit, with the session's lock held: the receiver must not take a lock
    // that its own threads hold while they lock a session.
    virtual int OnSessionNotify(int nEvent, MediaSession* pSession) = 0;
};

}  // namespace VTKIT

#endif

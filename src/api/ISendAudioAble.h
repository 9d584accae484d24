#ifndef VTKIT_ISENDAUDIOABLE_H
#define VTKIT_ISENDAUDIOABLE_H

#include "VTKITExport.h"

namespace VTKIT {

// Something that sends blocks of audio: a pointer to a block and its length in bytes.
class VTKIT_EXPORT ISendAudioAble {
public:
    virtual int SendAudioData(char* pData, int nLen) = 0;
    virtual ~ISendAudioAble() {}
};

} // namespace VTKIT

#endif

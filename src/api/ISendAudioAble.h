#ifndef VTKIT_ISENDAUDIOABLE_H
#define VTKIT_ISENDAUDIOABLE_H

/// @file
/// @brief The interface of anything that sends blocks of audio.

#include "VTKITExport.h"

namespace VTKIT {

/// @brief Something that sends blocks of audio, such as a CRTSPVtCall.
class VTKIT_EXPORT ISendAudioAble {
public:
    /// @brief Sends one block of audio.
    /// @param pData The block; the implementation copies what it needs before it returns.
    /// @param nLen The block's length in bytes.
    /// @return 0 on success, a negative code of VTKITTypes.h on failure
    ///         (see CRTSPVtCall::SendAudioData).
    virtual int SendAudioData(char* pData, int nLen) = 0;
    /// @brief Destroys the sender through the interface.
    virtual ~ISendAudioAble() {}
};

} // namespace VTKIT

#endif

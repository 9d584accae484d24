#include "api/CRTSPVtCallPrivate.h"

#include "Entity/RTSPEntityVtCall.h"

namespace VTKIT {

CRTSPVtCallPrivate::CRTSPVtCallPrivate() : m_nHandles(1)
{
    CRTSPEntityVtCall* pEntity = new CRTSPEntityVtCall;
    pEntity->m_pAudioSession = nullptr;
    pEntity->m_nVideoBufferDepth = 10;
    pEntity->m_pAudioDriver = nullptr;
    m_pEntity.reset(pEntity);
}

CRTSPVtCallPrivate::~CRTSPVtCallPrivate()
{
    m_pEntity.reset();
}

void CRTSPVtCallPrivate::AddRef()
{
    m_nHandles.fetch_add(1);
}

void CRTSPVtCallPrivate::Release()
{
    if (m_nHandles.fetch_sub(1) == 1)
        delete this;
}

} // namespace VTKIT

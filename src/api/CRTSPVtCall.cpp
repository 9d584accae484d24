/*
 * Forwards each operation of a call handle to the entity behind it and returns the entity's
 * result. Copied handles point at one private object with a shared reference count, and the handle
 * that brings the count to zero ends the call. Exceptions from an operation become a result code
 * here, so callers see only return values. The two free functions at the end create and destroy
 * the packet pool that calls share.
 */
#include "api/CRTSPVtCall.h"

#include "Entity/RTSPEntityVtCall.h"
#include "RTP/CRTPPacket.h"
#include "api/CRTSPVtCallPrivate.h"

namespace VTKIT {

namespace {

// Runs one operation on the call's entity; whatever an inner call throws stops here.
template <typename Operation>
int Forward(CRTSPVtCallPrivate* d, Operation op)
{
    // Null means the constructor ran out of memory; each operation then answers -1, GetId
    // included.
    if (!d)
        return RTSP_ERR_FAILED;
    try {
        // The operation finishes before Forward returns, so the lambdas below may capture their
        // arguments by reference.
        return op(*d->m_pEntity);
    } catch (...) {
        return RTSP_ERR_FAILED;
    }
}

} // namespace

CRTSPVtCall::CRTSPVtCall() : d_ptr(nullptr)
{
    try {
        // The new object already counts this handle, so no AddRef follows.
        d_ptr = new CRTSPVtCallPrivate;
    } catch (...) {
        d_ptr = nullptr;
    }
}

CRTSPVtCall::CRTSPVtCall(const CRTSPVtCall& other) : ISendAudioAble(other), d_ptr(other.d_ptr)
{
    if (d_ptr)
        d_ptr->AddRef();
}

CRTSPVtCall& CRTSPVtCall::operator=(const CRTSPVtCall& other)
{
    // Taking the new reference first keeps self-assignment alive: a sole handle goes from 1 to 2
    // and back to 1, never reaching 0.
    if (other.d_ptr)
        other.d_ptr->AddRef();
    CRTSPVtCallPrivate* pOld = d_ptr;
    d_ptr = other.d_ptr;
    if (pOld)
        pOld->Release();
    return *this;
}

CRTSPVtCall::~CRTSPVtCall()
{
    if (d_ptr)
        d_ptr->Release();
    d_ptr = nullptr;
}

CRTSPVtCallPrivate* CRTSPVtCall::d_func()
{
    return d_ptr;
}

const CRTSPVtCallPrivate* CRTSPVtCall::d_func() const
{
    return d_ptr;
}

int CRTSPVtCall::PreStartVtCall(const tagPreStartVtCallParam& param, tagPreStartVtCallResp& resp,
                                MediaDataCallBack pfnMedia, void* pUser)
{
    return Forward(d_func(), [&](CRTSPEntityVtCall& e) { return e.PreStartVtCall(param, resp, pfnMedia, pUser); });
}

int CRTSPVtCall::StartVtCall(const tagStartVtCallParam& param)
{
    return Forward(d_func(), [&](CRTSPEntityVtCall& e) { return e.StartVtCall(param); });
}

int CRTSPVtCall::InviteVtCall(const tagInviteVtCallParam& param, tagInviteVtCallResp& resp,
                              MediaDataCallBack pfnMedia, void* pUser)
{
    return Forward(d_func(), [&](CRTSPEntityVtCall& e) { return e.InviteVtCall(param, resp, pfnMedia, pUser); });
}

int CRTSPVtCall::StopVtCall()
{
    return Forward(d_func(), [](CRTSPEntityVtCall& e) { return e.StopVtCall(); });
}

int CRTSPVtCall::ModifyVtCallStatus(int nStatus)
{
    return Forward(d_func(), [&](CRTSPEntityVtCall& e) { return e.ModifyVtCallStatus(nStatus); });
}

int CRTSPVtCall::SendAudioData(char* pData, int nLen)
{
    return Forward(d_func(), [&](CRTSPEntityVtCall& e) { return e.SendAudioData(pData, nLen); });
}

int CRTSPVtCall::GetId()
{
    return Forward(d_func(), [](CRTSPEntityVtCall& e) { return e.GetId(); });
}

bool CRTSPVtCall::RegisterEventCallBack(EventCallBack pfnEvent, void* pUser)
{
    // Comparing with 1 matters because -1 from Forward would convert to true.
    return Forward(d_func(), [&](CRTSPEntityVtCall& e) { return e.RegisterEventCallBack(pfnEvent, pUser) ? 1 : 0; }) == 1;
}

int CRTSPVtCall::SetVtCallSrtp(const tagVtCallSrtpParam& param)
{
    return Forward(d_func(), [&](CRTSPEntityVtCall& e) { return e.SetVtCallSrtp(param); });
}

int CRTSPVtCall::GetVtCallStats(tagVtCallStats& stats)
{
    return Forward(d_func(), [&](CRTSPEntityVtCall& e) { return e.GetVtCallStats(stats); });
}

void RTSP_Init()
{
    try {
        GetRTPPacketPool();
    } catch (...) {
        // Without memory for the pool now, the first packet creates it later.
    }
}

void RTSP_UnInit()
{
    // One call undoes any number of RTSP_Init calls.
    DestroyRTPPacketPool();
}

} // namespace VTKIT

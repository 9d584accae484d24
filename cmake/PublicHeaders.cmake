# The headers a host sees, installed to include/vtkit/. Listed one by one: nothing private leaks.
set(VTKIT_PUBLIC_HEADERS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/VTKIT.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/VTKITExport.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/VTKITTypes.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/CSingleton.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/CRTSPManager.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/CConditionVariable.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/ISendAudioAble.h
  ${CMAKE_CURRENT_SOURCE_DIR}/src/api/CRTSPVtCall.h
)

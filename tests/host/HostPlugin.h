#ifndef VTKIT_TESTS_HOST_HOSTPLUGIN_H
#define VTKIT_TESTS_HOST_HOSTPLUGIN_H

// A second module of the host, built with hidden visibility, that draws from the call manager.
#define HOST_PLUGIN_API __attribute__((visibility("default")))

HOST_PLUGIN_API int PluginDrawSequence();
HOST_PLUGIN_API int PluginDrawPort();
HOST_PLUGIN_API const void* PluginManagerAddress();

#endif

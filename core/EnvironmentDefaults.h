// Environment defaults applied when a library of the system is loaded: the built-in
// table for the loading component, overridden by the component's section of the
// settings file, exported as environment variables once per process.
#ifndef TQ_CORE_ENVIRONMENT_DEFAULTS_H
#define TQ_CORE_ENVIRONMENT_DEFAULTS_H

#include <map>
#include <string>

// Component name defined by the program that loads the library ("SRE", "CLIENT",
// "MRCP", "MSVR"). Weak, so that a program that does not define it still loads;
// the defaults are then not applied.
extern "C" const char g_TESQORAN_PACKAGE_NAME[] __attribute__((weak));

#define TQ_SETTINGS_FILE_PATH "/etc/tesqoran/tesqoran_settings.conf"
#define TQ_ENV_FLAG_NAME "TQ_79_ENV_37_VARS_41_DEFINED"

// 1 when the defaults were applied now or before, 0 when nothing was done.
int ApplyEnvironmentDefaults(const char* component);
// The same with another settings file (tests point the reader at a file of their own).
int ApplyEnvironmentDefaults(const char* component, const char* settingsPath);

// Empties `table` and fills it with the defaults of the (upper-cased) component.
void BuildEnvironmentDefaults(const char* component, std::map<std::string, std::string>& table);

// The component name the loading program defined, or null.
const char* LoadingComponentName();

#endif

// veltoinst: installs the client from the setup folder it is started in, or removes it again when
// the registry says the client is installed. It takes no arguments.
#include "installer/SetupDriver.h"
#include "platform/JavaProbe.h"

int main() {
    platform::SystemJavaProbe probe;
    installer::SetupState state;
    state.javaProbe = &probe;
    return installer::runSetup(state);
}

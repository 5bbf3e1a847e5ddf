// Whether a Java runtime can be loaded the way the system loads one: an interface, so that tests
// decide the answer.
#pragma once

namespace platform {

class JavaProbe {
public:
    virtual ~JavaProbe() = default;
    // Loads the runtime's virtual machine library through the ordinary library search; true when
    // it loaded. The library stays loaded.
    virtual bool loadJvm() = 0;
};

// The machine's answer: libjvm.so through the dynamic loader's search (LD_LIBRARY_PATH and the
// system folders), else $JAVA_HOME/lib/server/libjvm.so, the place OpenJDK 17 keeps it.
class SystemJavaProbe : public JavaProbe {
public:
    bool loadJvm() override;
};

} // namespace platform

// What the vitals pages read of the machine beside the monitor's figures: the
// processor's name and core counts, the volumes the Disk page lists each
// time it shows, and how long the computer has been up. Every read goes
// through the installed port, the machine's own by default; the picture tool
// installs its scenario's, so no picture shows the machine it was made on.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Vitals/VitalsPages.h"

#include <memory>
#include <string>
#include <vector>

namespace havlorn {

struct Processor {
    std::string brand;
    int performanceCores = 0;
    int efficiencyCores = 0;
    std::string coreKinds; // by processor number: 'P', 'E' or ' '
};

class MachinePort {
  public:
    virtual ~MachinePort() = default;
    virtual Processor processor() = 0;
    virtual std::vector<Volume> volumes() = 0;
    // Seconds since the computer started.
    virtual double uptime() = 0;
};

namespace MachineFacts {
Processor processor();
std::vector<Volume> volumes();
double uptime();
// None puts the machine's own back.
void setPort(std::shared_ptr<MachinePort> port);
} // namespace MachineFacts

} // namespace havlorn

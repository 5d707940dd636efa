/*
 * Answers reads of the processor, the volumes and the uptime through one shared port object. Each
 * read goes through port(), which fills an empty slot with the machine's own reader, while setPort
 * replaces whatever the slot holds.
 */
#include "Havlorn/Model/Vitals/MachineFacts.h"

#include "Havlorn/Model/Vitals/VolumesList.h"
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornCore/vitals/SystemUptime.h"

namespace havlorn {

namespace {

class ThisMachine final : public MachinePort {
  public:
    // The processor is read once per run (HostVitals keeps it).
    Processor processor() override {
        return {HostVitals::cpuBrand(), HostVitals::performanceCores(), HostVitals::efficiencyCores(),
                HostVitals::coreKinds()};
    }
    std::vector<Volume> volumes() override { return VolumesList::readVolumes(); }
    double uptime() override { return systemUptime(); }
};

std::shared_ptr<MachinePort>& installed() {
    static std::shared_ptr<MachinePort> port;
    return port;
}

MachinePort& port() {
    // Tested on each read, not once at start, so after setPort(nullptr) the next read builds a new
    // ThisMachine.
    if (!installed()) installed() = std::make_shared<ThisMachine>();
    return *installed();
}

} // namespace

Processor MachineFacts::processor() { return port().processor(); }

std::vector<Volume> MachineFacts::volumes() { return port().volumes(); }

double MachineFacts::uptime() { return port().uptime(); }

void MachineFacts::setPort(std::shared_ptr<MachinePort> next) { installed() = std::move(next); }

} // namespace havlorn

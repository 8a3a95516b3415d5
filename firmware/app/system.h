// Clocks, flash accelerator, fast GPIO and pins: run once by main, in this order.
#pragma once

namespace fw {

void systemInit();
void gpioInit();

}  // namespace fw

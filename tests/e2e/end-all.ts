// After each file, whatever a test started and left running (a program
// whose test failed or timed out before it was closed) is ended, so it can
// neither hold the tray for the next file nor outlive the run.
import { afterAll } from "vitest";

import { endAll } from "./harness";

afterAll(endAll);

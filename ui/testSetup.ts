// Set-up for every page test. Testing Library's waits give up after 1 s by
// default; the pages' tests wait for answers of the real test host, SQLite and
// servers, which take several times longer while the end-to-end groups share
// the machine, so a wait that would succeed failed for no fault.
import { configure } from '@testing-library/dom';

configure({ asyncUtilTimeout: 10_000 });

// A transport that records the native calls made and answers each with what
// `answer` gives, so a test sees the exact command name and argument object.
import { setTransport } from '../../shell/invoke';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

export function recordCalls(answer: (call: RecordedCall) => unknown = () => null): {
  calls: RecordedCall[];
  restore: () => void;
} {
  const calls: RecordedCall[] = [];
  const restore = setTransport({
    async call(command, args) {
      // As the bridge would carry it: JSON, so undefined keys drop out.
      const sent = { command, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> };
      calls.push(sent);
      return answer(sent);
    },
  });
  return { calls, restore };
}

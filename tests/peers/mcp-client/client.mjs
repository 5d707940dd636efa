// A real MCP client for the tests: the official TypeScript SDK starts
// `havlorn mcp` the way agent clients do (no env given, so the SDK passes
// only its small default environment), then runs one conversation and
// prints what it saw as one JSON object on standard output.
//   node client.mjs <havlorn> on <pid>   initialize, list, status, ports,
//                                        agents, safety, request_quit and
//                                        safety with a fractional pid
//   node client.mjs <havlorn> off        one tool call while MCP is off
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [havlorn, mode, pid] = process.argv.slice(2);
const transport = new StdioClientTransport({ command: havlorn, args: ["mcp"], stderr: "inherit" });
const client = new Client({ name: "havlorn-test-peer", version: "1.0.0" });

const text = (result) => result.content.map((c) => c.text).join("");
const out = {};
try {
  await client.connect(transport);
  out.server = client.getServerVersion();
  out.instructions = client.getInstructions();
  if (mode === "off") {
    const r = await client.callTool({ name: "status", arguments: {} });
    out.off = { isError: r.isError, text: text(r) };
  } else {
    out.tools = (await client.listTools()).tools.map((t) => t.name);
    for (const name of ["status", "ports", "agents"]) {
      const r = await client.callTool({ name, arguments: {} });
      out[name] = { isError: r.isError, json: JSON.parse(text(r)) };
    }
    const target = Number(pid);
    const s = await client.callTool({ name: "safety", arguments: { pid: target } });
    out.safety = { isError: s.isError, json: JSON.parse(text(s)) };
    const q = await client.callTool({
      name: "request_quit",
      arguments: { pid: target, note: "test cleanup --token sk-abcdef db postgres://app:hunter2@localhost/app" },
    });
    out.requestQuit = { isError: q.isError, json: JSON.parse(text(q)) };
    const f = await client.callTool({ name: "safety", arguments: { pid: target + 0.5 } });
    out.fraction = { isError: f.isError, text: text(f) };
    await client.ping();
  }
  await client.close();
  out.ok = true;
} catch (e) {
  out.ok = false;
  out.error = String(e && e.stack ? e.stack : e);
  try { await client.close(); } catch {}
}
process.stdout.write(JSON.stringify(out) + "\n");
process.exit(out.ok ? 0 : 1);

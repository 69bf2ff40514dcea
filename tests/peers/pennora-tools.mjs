// The real tool server, `pennora --serve-mcp`, for the official MCP SDK
// client: started with the whole environment, as every other child of the
// tests gets it (the SDK would pass only a few variables, dropping the
// sanitizer options and the data folder the test set), its stderr kept.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

// A client named name, not yet connected, and the server's transport;
// stderr() is what the server wrote there so far.
export function pennoraTools(binary, name) {
    const transport = new StdioClientTransport({
        command: binary,
        args: ['--serve-mcp'],
        env: process.env,
        stderr: 'pipe',
    });
    let stderr = '';
    transport.stderr?.on('data', (chunk) => {
        stderr += chunk.toString();
    });
    return { client: new Client({ name, version: '1.0.0' }), transport, stderr: () => stderr };
}

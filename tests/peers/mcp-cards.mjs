// Files one fix card through `pennora --serve-mcp` with the official MCP SDK
// client, as an engine does during a Pass, and prints the tool's answer.
//
//   node mcp-cards.mjs <pennora binary> <piece path> <quote>
//
// Prints one line of JSON, {"isError": bool, "text": the answer's text}, and
// exits 0; on a failure of the protocol itself prints it on stderr and exits 1.
import { pennoraTools } from './pennora-tools.mjs';

const [binary, piecePath, quote] = process.argv.slice(2);
if (!binary || !piecePath || !quote) {
    console.error('usage: node mcp-cards.mjs <pennora binary> <piece path> <quote>');
    process.exit(2);
}

const { client, transport, stderr } = pennoraTools(binary, 'pennora-peer-cards');

try {
    await client.connect(transport);
    const result = await client.callTool({
        name: 'submit_fix_cards',
        arguments: {
            piece_path: piecePath,
            cards: [{ pattern: 'Hedging', problem: 'Softens the claim.', anchor: { quote }, lane: 'mechanical',
                      emitter: 'engine' }],
        },
    });
    await client.close();
    if (stderr()) throw new Error(`server stderr: ${stderr()}`);
    console.log(JSON.stringify({ isError: result.isError === true, text: result.content?.[0]?.text ?? '' }));
} catch (error) {
    console.error(`mcp peer: ${error.message}`);
    await client.close().catch(() => {});
    process.exit(1);
}

// The page bridge script under jsdom: node names resolve both ways, every operation the gateway
// sends changes the page as the gateway's copy was changed, the page's state is reported, and a
// call runs to its end through questions asked of the user. Exits 0 when every case passed, 1 when
// one failed, 77 (skipped) without jsdom.
'use strict';

const fs = require('fs');
const path = require('path');
const assert = require('assert');

let JSDOM;
try {
    ({JSDOM} = require('jsdom'));
} catch (missing) {
    console.log('bridge_test: jsdom is not installed (scripts/setup installs it); skipped');
    process.exit(77);
}

const source = fs.readFileSync(path.join(__dirname, 'bridge.js'), 'utf8');

// What a request gets when no gateway answers it: the connection refused or closed before an answer.
const CLOSED = 'closed';

// A page with the bridge loaded as the gateway injects it; answers: what each call gets back (an
// answer, none for a failure of the gateway, or CLOSED). The page's intervals are kept in intervals,
// to be run by the test; each asks the gateway as alive says (true: it answers).
function page(body, answers, alive = true) {
    const dom = new JSDOM('<html><head><script src="/b.js" data-tarvex-token="tok" data-tarvex-page="7"></script>' +
                          '</head><body>' + body + '</body></html>',
                          {runScripts: 'outside-only', url: 'http://127.0.0.1:9/plf/h/form.xhtml'});
    const w = dom.window;
    const sent = [];
    const asked = [];
    const intervals = [];
    w.setInterval = (f, delay) => intervals.push({f, delay});
    w.clearInterval = (id) => { if (intervals[id - 1]) intervals[id - 1].cleared = true; };
    w.XMLHttpRequest = function () {
        this.headers = {};
    };
    w.XMLHttpRequest.prototype.open = function (method, url, async) {
        Object.assign(this, {method, url, async});
    };
    w.XMLHttpRequest.prototype.setRequestHeader = function (name, value) {
        this.headers[name] = value;
    };
    w.XMLHttpRequest.prototype.send = function (body) {
        if (this.async) {
            asked.push({method: this.method, url: this.url});
            this.status = alive ? 200 : 0;
            (alive ? this.onload : this.onerror)?.call(this);
            return;
        }
        sent.push({url: this.url, async: this.async, headers: this.headers, body: JSON.parse(body)});
        const answer = answers.shift();
        if (answer === CLOSED)
            throw new w.DOMException('Failed to load', 'NetworkError');
        this.status = answer ? 200 : 500;
        this.responseText = JSON.stringify(answer || {});
    };
    // The script reads its own element as the current script.
    Object.defineProperty(w.document, 'currentScript', {value: w.document.querySelector('script'), configurable: true});
    w.eval(source);
    return {w, d: w.document, sent, asked, intervals, bridge: new w.TarvexBridge(w.document, w, 'tok', '7')};
}

// The page's handlers, as the rendered attributes (onchange="process(this)" ...) would call the object.
function handlers(w, element, types) {
    types.forEach((type) => element.addEventListener(type, () => w.VeltoEventProc.process(element)));
}

// Values made in the page's realm, as plain values of this one.
function plain(value) {
    return JSON.parse(JSON.stringify(value));
}

const cases = [];
function test(name, run) {
    cases.push({name, run});
}

test('node paths resolve to the same nodes', () => {
    const {d, bridge} = page('<div id="a"><p>x</p>text<span id="s">s</span></div>', []);
    const span = d.getElementById('s');
    const path = bridge.pathOf(span);
    assert.deepStrictEqual(plain(path), [1, 0, 2]);
    assert.strictEqual(bridge.resolve({p: path}), span);
    assert.strictEqual(bridge.resolve({p: [1, 0, 1]}).nodeValue, 'text');
    assert.strictEqual(bridge.pathOf(d.createElement('b')), null, 'a node outside the page has no path');
    assert.strictEqual(bridge.resolve(null), null);
});

test('operations change the page as the gateway changed its copy', () => {
    const {d, bridge} = page('<div id="a"><p>x</p>text<span>s</span></div><input id="i"><select id="l">' +
                             '<option>a</option><option>b</option></select><table><tbody id="t"><tr><td>1</td></tr>' +
                             '<tr><td>2</td></tr></tbody></table>', []);
    const div = {p: [1, 0]};
    const ops = [
        ['attr', div, 'class', 'k'],
        ['style', div, 'display', 'none'],
        ['remove', div, {p: [1, 0, 0]}, 1],
        ['append', div, {d: 1}],
        ['adjacent', div, 'beforeEnd', "<a href='http://gw/plf/h/x'>l</a>"],
        ['value', {p: [1, 1]}, 'typed'],
        ['readonly', {p: [1, 1]}, true],
        ['selected', {p: [1, 2, 1]}, true],
        ['deleteRow', {p: [1, 3, 0]}, 0],
        ['text', {p: [1, 0, 0]}, '<b>stays text</b>'],
    ];
    ops.forEach((op) => bridge.apply(op));
    const a = d.getElementById('a');
    assert.strictEqual(a.className, 'k');
    assert.strictEqual(a.style.display, 'none');
    assert.deepStrictEqual(Array.from(a.childNodes).map((n) => n.nodeName), ['#text', 'SPAN', 'P', 'A']);
    assert.strictEqual(a.firstChild.nodeValue, '<b>stays text</b>');
    assert.strictEqual(a.lastChild.getAttribute('href'), 'http://gw/plf/h/x');
    assert.strictEqual(d.getElementById('i').value, 'typed');
    assert.strictEqual(d.getElementById('i').readOnly, true);
    assert.strictEqual(d.getElementById('l').selectedIndex, 1);
    assert.strictEqual(d.getElementById('t').rows.length, 1);
    bridge.apply(['style', div, 'display', '']);
    assert.strictEqual(a.style.display, '', 'an empty value removes the declaration');
});

test('the page reports its form state and the event', () => {
    const {d, w, bridge} = page('<input id="i" value="v"><input type="checkbox" id="c" checked>' +
                                '<input type="button" value="b"><select><option>a</option><option selected>b</option>' +
                                '</select><textarea>t</textarea>', []);
    d.getElementById('i').value = 'typed';
    // Elements: html 0, head 1, script 2, body 3, inputs 4-6, select 7, options 8-9, textarea 10.
    assert.deepStrictEqual(plain(bridge.controls()), [[4, 'typed', null, null], [5, null, true, null], [8, null, null, false],
                                               [9, null, null, true], [10, 't', null, null]]);
    const click = new w.MouseEvent('mousedown', {button: 2, clientX: 3, clientY: 4});
    Object.defineProperty(click, 'target', {value: d.getElementById('c')});
    assert.deepStrictEqual(plain(bridge.eventOf(click)), {type: 'mousedown', keyCode: 0, shiftKey: false, button: 2,
                                                   clientX: 3, clientY: 4, src: [1, 1]});
});

test('a call runs through its question to its end', () => {
    const answers = [
        {ops: [['attr', {p: [1, 0]}, 'title', 'asked']], ask: {kind: 'confirm', text: 'Keep it?'}, conversation: '5',
         done: false},
        {ops: [], ask: {kind: 'prompt', text: 'Name:', default: 'd'}, conversation: '5', done: false},
        {ops: [['alert', 'saved']], done: true, hr: 0},
    ];
    const {d, w, sent} = page('<input id="i" onblur="process(this)">', answers);
    const seen = [];
    w.confirm = (text) => { seen.push('confirm ' + text); return false; };
    w.prompt = (text, value) => { seen.push('prompt ' + text + ' ' + value); return 'mine'; };
    w.alert = (text) => seen.push('alert ' + text);
    const element = d.getElementById('i');
    element._xhd = 12;
    assert.strictEqual(w.VeltoEventProc.process(element), 0);
    assert.deepStrictEqual(seen, ['confirm Keep it?', 'prompt Name: d', 'alert saved']);
    assert.strictEqual(element.title, 'asked');
    assert.strictEqual(sent.length, 3);
    assert.strictEqual(sent[0].url, '/.tarvex/event');
    assert.strictEqual(sent[0].async, false, 'the handler returns only when the call is done');
    assert.strictEqual(sent[0].headers['X-Tarvex-Token'], 'tok');
    assert.deepStrictEqual([sent[0].body.call, sent[0].body.page, sent[0].body.source, sent[0].body.expandos],
                           ['process', '7', [1, 0], {_xhd: 12}]);
    assert.deepStrictEqual([sent[1].body.call, sent[1].body.conversation, sent[1].body.answer], ['answer', '5', false]);
    assert.strictEqual(sent[2].body.answer, 'mine');
});

test('a failed gateway ends the call', () => {
    const {w, d} = page('<p id="p"></p>', []);
    assert.strictEqual(w.VeltoEventProc.process(d.getElementById('p')), -1);
    assert.strictEqual(w.VeltoEventProc.processCalendarInput('1/2/2003'), -1);
    assert.strictEqual(d.getElementById('tarvex-stopped'), null, 'a gateway that answers has not stopped');
});

// The note that the gateway stopped: once, last in the body, saying how to start it again.
function assertStoppedNote(d) {
    const notes = d.querySelectorAll('#tarvex-stopped');
    assert.strictEqual(notes.length, 1);
    assert.strictEqual(notes[0].parentNode.lastChild, notes[0]);
    assert.strictEqual(notes[0].getAttribute('role'), 'alert');
    assert.match(notes[0].textContent, /local service .* has stopped/);
    assert.match(notes[0].textContent, /scripts\/run/);
    assert.strictEqual(notes[0].style.position, 'fixed', 'shown over the page wherever it is scrolled');
}

test('a call that reaches no gateway says on the page that the local service stopped', () => {
    for (const [what, answers] of [['refused or broken off', [CLOSED, CLOSED]],
                                   ['a second call after a first that went through',
                                    [{ops: [], done: true, hr: 0}, CLOSED, CLOSED]]]) {
        const {w, d, bridge} = page('<p id="p"></p><input id="i">', answers);
        const input = d.getElementById('i');
        const before = bridge.pathOf(input);
        if (answers.length > 2)
            assert.strictEqual(w.VeltoEventProc.process(d.getElementById('p')), 0, what);
        assert.strictEqual(d.getElementById('tarvex-stopped'), null, what);
        assert.strictEqual(w.VeltoEventProc.process(d.getElementById('p')), -1, what);
        assertStoppedNote(d);
        // Again: the note stays one, and the page's nodes keep their paths.
        assert.strictEqual(w.VeltoEventProc.process(input), -1, what);
        assertStoppedNote(d);
        assert.deepStrictEqual(plain(bridge.pathOf(input)), plain(before), what);
    }
});

test('an idle page notices that the gateway stopped within a few seconds', () => {
    const up = page('<p id="p"></p>', [], true);
    assert.strictEqual(up.intervals.length, 1, 'the page\'s own object watches the gateway');
    assert.ok(up.intervals[0].delay <= 5000, 'within a few seconds');
    up.intervals[0].f();
    up.intervals[0].f();
    assert.deepStrictEqual(up.asked, [{method: 'HEAD', url: '/.tarvex/bridge.js'}, {method: 'HEAD', url: '/.tarvex/bridge.js'}]);
    assert.strictEqual(up.d.getElementById('tarvex-stopped'), null, 'a gateway that answers');

    const down = page('<p id="p"></p>', [], false);
    down.intervals[0].f();
    assertStoppedNote(down.d);
    assert.ok(down.intervals[0].cleared, 'asked no more once it is known');
});

test('the body\'s load binds on the body, and a picked date goes to the gateway with its text', () => {
    const {w, d, sent} = page('<p id="p"></p>', [{ops: [], done: true, hr: 0}, {ops: [], done: true, hr: 0}]);
    // An ordinary browser runs the body's onload with the window as its this.
    assert.strictEqual(w.VeltoEventProc.process(w), 0);
    assert.deepStrictEqual(sent[0].body.source, [1]);
    assert.strictEqual(w.VeltoEventProc.processCalendarInput('12/15/2026'), 0);
    assert.deepStrictEqual([sent[1].body.call, sent[1].body.value, sent[1].body.source],
                           ['processCalendarInput', '12/15/2026', undefined]);
});

test('timers the gateway sets run their code; the page\'s own are cleared by their id', () => {
    const {w, bridge} = page('', []);
    const set = [], cleared = [];
    w.setTimeout = (f, delay) => { set.push([f, delay]); return 100 + set.length; };
    w.clearTimeout = (id) => cleared.push(id);
    w.ran = 0;
    bridge.apply(['timeout', 1 << 24, 'window.ran += 1', 1000]);
    assert.strictEqual(set[0][1], 1000);
    set[0][0]();
    assert.strictEqual(w.ran, 1);
    bridge.apply(['timeout', (1 << 24) + 1, 'window.ran += 1', 5]);
    bridge.apply(['cleartimeout', (1 << 24) + 1]);
    bridge.apply(['cleartimeout', 33]);
    assert.deepStrictEqual(cleared, [102, 33]);
});

test('a changed text field waits for its blur and goes with it; later calls carry only touched controls', () => {
    const answers = [{ops: [], done: true, hr: 0}, {ops: [['text', {p: [1, 2]}, '5']], done: true, hr: 0},
                     {ops: [], done: true, hr: 0}];
    const {d, w, sent} = page('<input id="a"><input id="b" value="x"><span id="o"></span>', answers);
    const timers = [];
    w.setTimeout = (f) => { timers.push(f); return timers.length; };
    const a = d.getElementById('a');
    handlers(w, a, ['change', 'blur']);
    handlers(w, d.getElementById('b'), ['blur']);
    w.VeltoEventProc.processHint();
    assert.strictEqual(sent.length, 1);
    assert.strictEqual(sent[0].body.controls.length, 2, 'the first call reports every control');
    // Typing, then leaving the field: the change and the blur go in one request.
    a.value = '5';
    a.dispatchEvent(new w.Event('input', {bubbles: true}));
    a.dispatchEvent(new w.Event('change', {bubbles: true}));
    assert.strictEqual(sent.length, 1, 'the change waits');
    a.dispatchEvent(new w.Event('blur'));
    assert.strictEqual(sent.length, 2);
    const call = sent[1].body;
    assert.strictEqual(call.event.type, 'blur');
    assert.deepStrictEqual(plain(call.controls), [], 'nothing changed between the change and the blur');
    assert.strictEqual(call.before.length, 1);
    assert.strictEqual(call.before[0].event.type, 'change');
    assert.deepStrictEqual(plain(call.before[0].source), [1, 0]);
    assert.deepStrictEqual(plain(call.before[0].controls), [[[1, 0], '5', null, null]], 'the value goes with the change');
    assert.strictEqual(d.getElementById('o').textContent, '5');
    // The timer finds nothing left; the untouched field is not sent again.
    timers.forEach((f) => f());
    assert.strictEqual(sent.length, 2);
    d.getElementById('b').dispatchEvent(new w.Event('blur'));
    assert.deepStrictEqual(plain(sent[2].body.controls), []);
    assert.strictEqual(sent[2].body.before, undefined);
});

test('a change that no blur follows goes alone when its task is over', () => {
    const {d, w, sent} = page('<textarea id="t"></textarea>', [{ops: [], done: true, hr: 0}, {ops: [], done: true, hr: 0}]);
    const timers = [];
    w.setTimeout = (f, delay) => { timers.push([f, delay]); return timers.length; };
    w.VeltoEventProc.processHint();
    const t = d.getElementById('t');
    handlers(w, t, ['change']);
    t.value = 'line';
    t.dispatchEvent(new w.Event('change', {bubbles: true}));
    assert.strictEqual(sent.length, 1);
    assert.strictEqual(timers.length, 1);
    assert.strictEqual(timers[0][1], 0);
    timers[0][0]();
    assert.strictEqual(sent.length, 2);
    assert.strictEqual(sent[1].body.event.type, 'change');
    assert.deepStrictEqual(plain(sent[1].body.controls), [[[1, 0], 'line', null, null]]);
});

test('check marks, radio groups and lists report every element the change touched', () => {
    const {d, w, sent} = page('<input type="radio" name="g" id="r1" checked><input type="radio" name="g" id="r2">' +
                              '<select id="s"><option>a</option><option>b</option></select><input type="checkbox" id="c">',
                              [{ops: [], done: true, hr: 0}, {ops: [], done: true, hr: 0}, {ops: [], done: true, hr: 0}]);
    handlers(w, d.getElementById('s'), ['change']);
    handlers(w, d.getElementById('c'), ['click']);
    w.VeltoEventProc.processHint();
    d.getElementById('r2').checked = true;
    d.getElementById('r2').dispatchEvent(new w.Event('change', {bubbles: true}));
    const s = d.getElementById('s');
    s.selectedIndex = 1;
    s.dispatchEvent(new w.Event('change', {bubbles: true}));
    assert.strictEqual(sent.length, 2, 'a list\'s change is not held back');
    assert.deepStrictEqual(plain(sent[1].body.controls).sort(), [[[1, 0], null, false, null], [[1, 1], null, true, null],
                                                                 [[1, 2, 0], null, null, false], [[1, 2, 1], null, null, true]].sort());
    d.getElementById('c').click();
    assert.deepStrictEqual(plain(sent[2].body.controls), [[[1, 3], null, true, null]]);
});

let failed = 0;
for (const c of cases) {
    try {
        c.run();
        console.log('ok   ' + c.name);
    } catch (failure) {
        failed++;
        console.log('FAIL ' + c.name + '\n' + failure.stack);
    }
}
process.exit(failed ? 1 : 0);

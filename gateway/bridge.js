// The page bridge: stands in for the page's event object (window.VeltoEventProc). A call of the
// object goes to the gateway as a synchronous request, so the page's handler sees the event as
// handled when it returns; the answer lists the operations to apply to this page, in order, and may
// end with a question (confirm, prompt) whose answer is sent back until the call is done. A change
// of a text field, which the event object only notes until the field is left, waits for the next
// call (the blur that follows it) and goes in the same request, or alone once the event's task is
// over. A request carries the form state of the elements the user changed since the last one; the
// first carries every element's.
// Nodes are named by their path of child positions from the document element, or, once taken out
// of the page, by the handle the gateway gave them.
// A gateway that has stopped is noticed by the call it breaks off, or while the page is idle by the
// gateway no longer answering a small request every few seconds: the page then says so, and how to
// start it again.
(function (global) {
    'use strict';

    var CALL_PATH = '/.tarvex/event';
    // Asked for its headers only: any answer means the gateway is there.
    var WATCH_PATH = '/.tarvex/bridge.js';
    var WATCH_INTERVAL = 3000;
    var STOPPED_ID = 'tarvex-stopped';
    var STOPPED_TEXT = 'The local service of this form (plfgate) has stopped, so this page no longer reaches ' +
        'the client: what you do here now is not kept. Start it again with scripts/run, open the sign-in ' +
        'address it prints, then open this form again.';

    function Bridge(document, window, token, page) {
        this.document = document;
        this.window = window;
        this.token = token;
        this.page = page;
        this.detached = {};
        this.timers = {};
        // The first request reports every control; later ones the controls touched since.
        this.reported = false;
        this.touched = new Set();
        this.waiting = [];
        this.flushTimer = null;
        var self = this;
        if (document.addEventListener) {
            // Capturing, so that the field is marked before its own handler calls the gateway; a
            // check mark has changed when its click is dispatched, before its change event.
            var mark = function (e) { self.touch(e.target); };
            document.addEventListener('input', mark, true);
            document.addEventListener('change', mark, true);
            document.addEventListener('click', mark, true);
            // Reading how far the body is scrolled makes the browser lay out the page at once: it
            // is read when the page scrolls, and once at the first call.
            document.addEventListener('scroll', function () { self.readScroll(); }, {capture: true, passive: true});
        }
        this.scroll = null;
    }

    // Types of input whose state is a value, not a check mark, and that are not buttons.
    var NOT_VALUES = {checkbox: 1, radio: 1, button: 1, submit: 1, reset: 1, image: 1};

    var FORM_ELEMENTS = {INPUT: 1, TEXTAREA: 1, SELECT: 1, OPTION: 1};

    function inputType(e) {
        return (e.type || 'text').toLowerCase();
    }

    Bridge.prototype.pathOf = function (node) {
        var root = this.document.documentElement, path = [];
        while (node && node !== root) {
            var parent = node.parentNode;
            if (!parent)
                return null;
            // The node list's own search: a walk from sibling to sibling costs far more in a page
            // of thousands of nodes.
            path.unshift(Array.prototype.indexOf.call(parent.childNodes, node));
            node = parent;
        }
        return node === root ? path : null;
    };

    Bridge.prototype.resolve = function (ref) {
        if (ref === null || ref === undefined)
            return null;
        if (ref.d !== undefined)
            return this.detached[ref.d] || null;
        var node = this.document.documentElement;
        for (var i = 0; node && i < ref.p.length; ++i)
            node = node.childNodes[ref.p[i]] || null;
        return node;
    };

    // The state of one form element as [name, value, checked, selected], or none for an element
    // that has none.
    function stateOf(e, name) {
        var tag = e.tagName;
        if (tag === 'INPUT') {
            var type = inputType(e);
            if (type === 'checkbox' || type === 'radio')
                return [name, null, e.checked, null];
            if (!NOT_VALUES[type])
                return [name, e.value, null, null];
        } else if (tag === 'TEXTAREA') {
            return [name, e.value, null, null];
        } else if (tag === 'OPTION') {
            return [name, null, null, e.selected];
        }
        return null;
    }

    // The values, check marks and selections of all the page's form elements, by their index among
    // all elements, so that the gateway's copy of the page reads what the user entered.
    Bridge.prototype.controls = function () {
        var all = this.document.getElementsByTagName('*'), out = [];
        for (var i = 0; i < all.length; ++i) {
            var state = stateOf(all[i], i);
            if (state)
                out.push(state);
        }
        return out;
    };

    // An element the user changed: a radio button changes the others of its group, a list its
    // options.
    Bridge.prototype.touch = function (e) {
        if (!e || e.nodeType !== 1 || !FORM_ELEMENTS[e.tagName])
            return;
        if (e.tagName === 'SELECT') {
            for (var i = 0; i < e.options.length; ++i)
                this.touched.add(e.options[i]);
        } else if (e.tagName === 'INPUT' && inputType(e) === 'radio' && e.name) {
            var group = this.document.getElementsByName(e.name);
            for (var j = 0; j < group.length; ++j)
                this.touched.add(group[j]);
        }
        this.touched.add(e);
    };

    // The form state a request carries: every element's the first time, then that of the elements
    // touched since the last request, named by their paths.
    Bridge.prototype.changes = function () {
        var touched = this.touched;
        this.touched = new Set();
        if (!this.reported) {
            this.reported = true;
            return this.controls();
        }
        var out = [], self = this;
        touched.forEach(function (e) {
            var path = self.pathOf(e);
            var state = path && stateOf(e, path);
            if (state)
                out.push(state);
        });
        return out;
    };

    // The event as the objects know it: the buttons numbered 1 left, 2 right, 4 middle.
    Bridge.prototype.eventOf = function (e) {
        if (!e)
            return null;
        var buttons = {0: 1, 1: 4, 2: 2};
        var target = e.target && e.target.nodeType === 1 ? this.pathOf(e.target) : null;
        return {
            type: e.type || '',
            keyCode: e.keyCode || 0,
            shiftKey: !!e.shiftKey,
            button: e.button === undefined ? 0 : (buttons[e.button] || 0),
            clientX: e.clientX || 0,
            clientY: e.clientY || 0,
            src: target
        };
    };

    Bridge.prototype.apply = function (op) {
        var d = this.document, w = this.window, self = this, e;
        switch (op[0]) {
        case 'attr': this.resolve(op[1]).setAttribute(op[2], op[3]); break;
        case 'style':
            e = this.resolve(op[1]);
            if (op[3] === '')
                e.style.removeProperty(op[2]);
            else
                e.style.setProperty(op[2], op[3]);
            break;
        case 'css': this.resolve(op[1]).style.cssText = op[2]; break;
        case 'class': this.resolve(op[1]).className = op[2]; break;
        case 'text': this.resolve(op[1]).textContent = op[2]; break;
        case 'html': this.resolve(op[1]).innerHTML = op[2]; break;
        case 'adjacent': this.resolve(op[1]).insertAdjacentHTML(op[2].toLowerCase(), op[3]); break;
        case 'append': this.resolve(op[1]).appendChild(this.resolve(op[2])); break;
        case 'insert': this.resolve(op[1]).insertBefore(this.resolve(op[2]), this.resolve(op[3])); break;
        case 'remove':
            e = this.resolve(op[2]);
            this.resolve(op[1]).removeChild(e);
            this.detached[op[3]] = e;
            break;
        case 'replace':
            e = this.resolve(op[3]);
            this.resolve(op[1]).replaceChild(this.resolve(op[2]), e);
            this.detached[op[4]] = e;
            break;
        case 'focus': this.resolve(op[1]).focus(); break;
        case 'value': this.resolve(op[1]).value = op[2]; break;
        case 'checked': this.resolve(op[1]).checked = op[2]; break;
        case 'readonly': this.resolve(op[1]).readOnly = op[2]; break;
        case 'selected': this.resolve(op[1]).selected = op[2]; break;
        case 'deleteRow': this.resolve(op[1]).deleteRow(op[2]); break;
        case 'alert': w.alert(op[1]); break;
        case 'timeout':
            this.timers[op[1]] = w.setTimeout(function () {
                delete self.timers[op[1]];
                (new w.Function(op[2]))();
            }, op[3]);
            break;
        case 'cleartimeout':
            // A timer of the gateway's, or one the page's own handlers set.
            w.clearTimeout(this.timers[op[1]] !== undefined ? this.timers[op[1]] : op[1]);
            delete this.timers[op[1]];
            break;
        case 'open': w.open(op[1], '_blank'); break;
        case 'winfocus': w.focus(); break;
        case 'navigate': w.location.assign(op[1]); break;
        case 'write':
            if (!this.writing) {
                d.open();
                this.writing = true;
            }
            d.write(op[1]);
            break;
        case 'close':
            d.close();
            this.writing = false;
            break;
        }
    };

    // One request to the gateway; its answer, or none when it failed. A request that reached no
    // gateway (the connection refused or closed before an answer) means the gateway has stopped.
    Bridge.prototype.send = function (request) {
        var xhr = new this.window.XMLHttpRequest();
        xhr.open('POST', CALL_PATH, false);
        xhr.setRequestHeader('Content-Type', 'application/json');
        xhr.setRequestHeader('X-Tarvex-Token', this.token);
        try {
            xhr.send(JSON.stringify(request));
        } catch (failure) {
            this.stopped();
            return null;
        }
        if (xhr.status === 0)
            this.stopped();
        if (xhr.status !== 200)
            return null;
        return JSON.parse(xhr.responseText);
    };

    // Asks the gateway for a small answer every interval milliseconds while the page is open; the
    // first request that reaches no gateway shows that it has stopped.
    Bridge.prototype.watch = function (interval) {
        var self = this, w = this.window;
        this.watching = w.setInterval(function () {
            var xhr = new w.XMLHttpRequest();
            xhr.open('HEAD', WATCH_PATH, true);
            xhr.onerror = function () { self.stopped(); };
            xhr.send();
        }, interval);
    };

    // Tells the user, once, on top of the page, that the gateway has stopped and how to start it again.
    Bridge.prototype.stopped = function () {
        var d = this.document;
        if (this.watching !== undefined) {
            this.window.clearInterval(this.watching);
            this.watching = undefined;
        }
        if (d.getElementById(STOPPED_ID) || !d.body)
            return;
        var note = d.createElement('div');
        note.id = STOPPED_ID;
        note.setAttribute('role', 'alert');
        note.style.cssText = 'position:fixed;top:0;left:0;right:0;z-index:2147483647;box-sizing:border-box;' +
            'padding:0.8em 1em;background:#b00020;color:#fff;font:16px/1.4 sans-serif;' +
            'box-shadow:0 2px 6px rgba(0,0,0,0.4)';
        note.textContent = STOPPED_TEXT;
        // Last in the body: the paths of the page's own nodes stay as they were. The page moves down
        // by the note's height, so that the note hides none of it.
        d.body.appendChild(note);
        var style = this.window.getComputedStyle ? this.window.getComputedStyle(d.body) : null;
        var padding = style ? parseFloat(style.paddingTop) || 0 : 0;
        d.body.style.paddingTop = (padding + note.offsetHeight) + 'px';
    };

    // Runs one call to its end; the object's result, -1 when the gateway failed.
    Bridge.prototype.run = function (request) {
        request.page = this.page;
        var answer = this.send(request);
        while (answer) {
            for (var i = 0; i < answer.ops.length; ++i) {
                try {
                    this.apply(answer.ops[i]);
                } catch (failure) {
                    if (this.window.console)
                        this.window.console.error('tarvex bridge: ' + answer.ops[i][0] + ': ' + failure);
                }
            }
            if (answer.done)
                return answer.hr;
            var ask = answer.ask, value = null;
            if (ask.kind === 'confirm')
                value = !!this.window.confirm(ask.text);
            else if (ask.kind === 'prompt')
                value = this.window.prompt(ask.text, ask['default']);
            answer = this.send({call: 'answer', page: this.page, conversation: answer.conversation, answer: value});
        }
        return -1;
    };

    Bridge.prototype.readScroll = function () {
        var body = this.document.body;
        this.scroll = [body ? body.scrollLeft : 0, body ? body.scrollTop : 0];
    };

    Bridge.prototype.request = function (kind, element) {
        if (!this.scroll)
            this.readScroll();
        var request = {
            call: kind,
            event: this.eventOf(this.window.event),
            controls: this.changes(),
            scroll: this.scroll.slice()
        };
        if (element) {
            request.source = this.pathOf(element);
            if (typeof element._xhd === 'number')
                request.expandos = {_xhd: element._xhd};
        }
        return request;
    };

    // A change of a text field: the event object only notes the value until the field is left.
    function waits(kind, event, element) {
        if (kind !== 'process' || !event || event.type !== 'change' || !element)
            return false;
        return element.tagName === 'TEXTAREA' || (element.tagName === 'INPUT' && !NOT_VALUES[inputType(element)]);
    }

    Bridge.prototype.call = function (kind, element) {
        var request = this.request(kind, element);
        if (waits(kind, request.event, element)) {
            this.waiting.push(request);
            if (this.flushTimer === null) {
                var self = this;
                this.flushTimer = this.window.setTimeout(function () {
                    self.flushTimer = null;
                    self.flush();
                }, 0);
            }
            return 0;
        }
        if (this.waiting.length)
            request.before = this.waiting.splice(0);
        return this.run(request);
    };

    // The calls still waiting go out now, in one request.
    Bridge.prototype.flush = function () {
        if (!this.waiting.length)
            return;
        var last = this.waiting.pop();
        if (this.waiting.length)
            last.before = this.waiting.splice(0);
        this.run(last);
    };

    // The page's object: the methods its script functions call.
    Bridge.prototype.object = function () {
        var self = this;
        return {
            // The body's onload handler runs with the window as its this in an ordinary browser; the
            // event object binds on the body it is given there.
            process: function (element) {
                return self.call('process', element === self.window ? self.document.body : element);
            },
            processHint: function () { return self.call('processHint', null); },
            processCalendarInput: function (picked) {
                var request = self.request('processCalendarInput', null);
                request.value = String(picked === undefined || picked === null ? '' : picked);
                if (self.waiting.length)
                    request.before = self.waiting.splice(0);
                return self.run(request);
            }
        };
    };

    global.TarvexBridge = Bridge;
    var script = global.document && global.document.currentScript;
    var page = script && script.getAttribute('data-tarvex-page');
    if (page) {
        var bridge = new Bridge(global.document, global, script.getAttribute('data-tarvex-token'), page);
        global.VeltoEventProc = bridge.object();
        bridge.watch(WATCH_INTERVAL);
    }
})(this);

// The month view a page embeds (the object of class 232E456A-87C3-11D1-8BE3-0000F8754DA1), which an
// ordinary browser cannot make: each such object is replaced by a month of days under the same id.
// Its value is the picked day as "month/day/year"; picking a day runs the page's scripts for the
// object's "dateclick" event, as the control would.
(function (global) {
    'use strict';

    var CLASS_ID = 'clsid:232e456a-87c3-11d1-8be3-0000f8754da1';
    var MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
                  'October', 'November', 'December'];
    var DAYS = ['Su', 'Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa'];

    function dateClickScripts(document, id) {
        return Array.prototype.filter.call(document.getElementsByTagName('script'), function (s) {
            return s.getAttribute('for') === id && (s.getAttribute('event') || '').toLowerCase() === 'dateclick';
        });
    }

    function MonthView(document, object) {
        this.document = document;
        this.id = object.id;
        this.view = document.createElement('div');
        this.view.id = object.id;
        this.view.className = 'tarvex-monthview';
        this.view.style.width = (object.getAttribute('width') || 194) + 'px';
        this.view.value = '';
        var today = new Date();
        this.year = today.getFullYear();
        this.month = today.getMonth();
        object.parentNode.replaceChild(this.view, object);
        this.draw();
    }

    MonthView.prototype.button = function (text, title, step) {
        var self = this, b = this.document.createElement('button');
        b.type = 'button';
        b.textContent = text;
        b.title = title;
        b.onclick = function () {
            self.month += step;
            if (self.month < 0) { self.month = 11; self.year--; }
            if (self.month > 11) { self.month = 0; self.year++; }
            self.draw();
        };
        return b;
    };

    MonthView.prototype.draw = function () {
        var d = this.document, self = this;
        while (this.view.firstChild)
            this.view.removeChild(this.view.firstChild);
        var bar = d.createElement('div');
        bar.className = 'tarvex-monthview-title';
        var title = d.createElement('span');
        title.textContent = MONTHS[this.month] + ' ' + this.year;
        bar.appendChild(this.button('<', 'Previous month', -1));
        bar.appendChild(title);
        bar.appendChild(this.button('>', 'Next month', 1));
        this.view.appendChild(bar);
        var table = d.createElement('table');
        var head = table.insertRow(-1);
        DAYS.forEach(function (name) { head.insertCell(-1).textContent = name; });
        var first = new Date(this.year, this.month, 1).getDay();
        var count = new Date(this.year, this.month + 1, 0).getDate();
        var row = null;
        for (var cell = 0; cell < first + count; ++cell) {
            if (cell % 7 === 0)
                row = table.insertRow(-1);
            var td = row.insertCell(-1);
            var day = cell - first + 1;
            if (day < 1)
                continue;
            td.textContent = day;
            td.className = 'tarvex-monthview-day';
            td.setAttribute('data-day', day);
            td.onclick = (function (picked) { return function () { self.pick(picked); }; })(day);
        }
        this.view.appendChild(table);
    };

    MonthView.prototype.pick = function (day) {
        this.view.value = (this.month + 1) + '/' + day + '/' + this.year;
        // The scripts name the view by its id, which the window resolves to the element.
        dateClickScripts(this.document, this.id).forEach(function (s) {
            new Function(s.textContent).call(global);
        });
    };

    function replaceAll(document) {
        Array.prototype.slice.call(document.getElementsByTagName('object')).forEach(function (object) {
            if ((object.getAttribute('classid') || '').toLowerCase() === CLASS_ID && object.id)
                new MonthView(document, object);
        });
    }

    global.TarvexMonthView = MonthView;
    if (global.document) {
        if (global.document.readyState === 'loading')
            global.document.addEventListener('DOMContentLoaded', function () { replaceAll(global.document); });
        else
            replaceAll(global.document);
    }
})(this);
